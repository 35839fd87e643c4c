#include "system/SysOpenRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int SysOpenRegularFile(const char* path, bool write, std::uint64_t* size) {
  if (path == nullptr) return -1;
  const int fd = ::open(path, (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  // Of the flags F_SETFL can change, only O_NONBLOCK was asked for: clearing
  // them all takes one call instead of two. A regular file ignores the flag,
  // so a failure here does not make the descriptor unusable, but what the
  // caller was promised is a blocking one.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) == -1) {
    ::close(fd);
    return -1;
  }
  if (size != nullptr) *size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return fd;
}
