/*
 * Repeats each system call while it returns -1 with errno EINTR; other results, a short count
 * included, go straight back to the caller. SysReadAllAt builds on SysReadAt and is the one that
 * carries on after a short count.
 */
#include "system/SysRetryIO.h"

#include <unistd.h>

#include <cerrno>

ssize_t SysRead(int fd, void* into, std::size_t count) {
  ssize_t got = 0;
  do {
    got = ::read(fd, into, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t SysReadAt(int fd, void* into, std::size_t count, std::uint64_t offset) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, into, count, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t SysWrite(int fd, const void* from, std::size_t count) {
  ssize_t done = 0;
  do {
    done = ::write(fd, from, count);
  } while (done < 0 && errno == EINTR);
  return done;
}

bool SysReadAllAt(int fd, void* into, std::size_t count, std::uint64_t offset) {
  auto* to = static_cast<unsigned char*>(into);
  while (count > 0) {
    const ssize_t got = SysReadAt(fd, to, count, offset);
    // Zero means end of file. Bytes read before that stay in the caller's block.
    if (got <= 0) return false;
    to += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}
