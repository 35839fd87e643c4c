#include "system/SysReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "system/SysFileSizeSignal.h"
#include "system/SysMemory.h"
#include "system/SysReplaceTemporaries.h"
#include "system/SysRetryIO.h"
#include "system/SysUnnamedFile.h"

namespace {

// One large buffer: a model of millions of lines then costs a few hundred
// system writes instead of one per line.
constexpr std::size_t kDefaultFlushAt = std::size_t{256} * 1024;
// The buffer starts this small and doubles as the output needs room, up to
// flushAt + kSysReplaceMaxRoom: most files written are a few kilobytes, and a
// block of hundreds of kilobytes for each costs more than its bytes (under a
// sanitizer, or where the heap maps large blocks fresh every time). Growth
// never flushes, so the system sees the same writes as with a full buffer.
constexpr std::size_t kFirstCapacity = std::size_t{8} * 1024;
// Bytes handed to the system between two writeback starts.
constexpr std::uint64_t kWritebackStep = std::uint64_t{1024} * 1024;

bool sSeamArmed = false;
SysReplaceTestSeam sSeam;

// The folder part of path including its final '/', or empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Most links followed in a row, as the system's own path lookup allows.
constexpr int kMostLinks = 40;

// The text a symbolic link holds; false when it cannot be read.
bool ReadLink(const std::string& link, std::size_t size, std::string& text) {
  text.assign(size + 1, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return true;
    }
    text.assign(2 * text.size(), '\0');  // the link changed meanwhile
  }
}

// A link is replaced at its destination, so the link itself survives; a
// dangling link leads to the file to create. Links are followed one at a
// time, since the path of a destination that does not exist cannot be
// resolved as a whole. False for a loop of links.
bool ResolveTarget(const char* path, std::string& target) {
  target = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string text;
    if (!ReadLink(target, static_cast<std::size_t>(info.st_size), text) || text.empty()) return false;
    if (text.front() != '/') text.insert(0, FolderOf(target));
    target = std::move(text);
  }
  return false;
}

// The names beyond the slots: they differ per process and per call, and
// O_EXCL settles any remaining clash.
std::string RandomName(const std::string& folder, unsigned attempt) {
  static std::uint32_t sCounter = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (++sCounter * 0x9E3779B97F4A7C15ull) ^ attempt;
  char name[32];
  std::snprintf(name, sizeof name, ".kvl%012llx.tmp",
                static_cast<unsigned long long>(mix & 0xFFFFFFFFFFFFull));
  return folder + name;
}

// Candidate names for a temporary of target, in order: the target's slots,
// then random ones.
constexpr unsigned kNameAttempts = kSysReplaceSlots + 64;

std::string TemporaryName(const std::string& target, unsigned attempt) {
  if (attempt < kSysReplaceSlots) {
    std::string slot = Sys_ReplaceSlotName(target, static_cast<int>(attempt));
    if (!slot.empty()) return slot;
  }
  return RandomName(FolderOf(target), attempt);
}

bool NameLeadsTo(const std::string& name, int fd) {
  struct stat byName, byDescriptor;
  return lstat(name.c_str(), &byName) == 0 && fstat(fd, &byDescriptor) == 0 &&
         byName.st_dev == byDescriptor.st_dev && byName.st_ino == byDescriptor.st_ino;
}

// A named temporary, locked as live. A name that a replacement of the same
// target removed between the creation and the lock (it took the file for a
// stale one) is given up for the next.
int CreateTemporary(const std::string& target, std::string& name) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = TemporaryName(target, attempt);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fd;
    }
    if (Sys_ReplaceLockTemporary(fd) ? NameLeadsTo(name, fd) : errno != EWOULDBLOCK) return fd;
    close(fd);  // the remover that holds it takes the name away
  }
  errno = EEXIST;
  return -1;
}

// A write of the system that the test seam can make fail.
ssize_t SystemWrite(int fd, const char* bytes, std::size_t count) {
  if (sSeamArmed) {
    ++sSeam.writesSeen;
    if (sSeam.beforeWrite != nullptr) sSeam.beforeWrite(sSeam.writesSeen);
    if (sSeam.failWrite > 0 && sSeam.writesSeen == sSeam.failWrite) {
      errno = ENOSPC;
      return -1;
    }
  }
  SysFileSizeSignalHold hold;
  const ssize_t done = SysWrite(fd, bytes, count);
  if (done < 0 && errno == EFBIG) hold.TakeBackRaised();
  return done;
}

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = SystemWrite(fd, bytes, count);
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

// The commit renames the temporary over the target, and file systems such as
// ext4 then write the whole new file back before the rename returns, so that a
// crash cannot leave an empty target. Starting that writeback as the file
// grows lets the disk work while the caller produces the rest, and leaves the
// rename little to wait for. A hint only: whether it worked shows in the
// writes and the close. A file where none was at the open is linked in place
// instead, which waits for nothing: there the writeback only slows the
// writes, and is not started.
void StartWriteback(SysReplaceFile& file) {
  if (!file.writeback || file.handed - file.writebackFrom < kWritebackStep) return;
  (void)sync_file_range(file.descriptor, static_cast<off_t>(file.writebackFrom),
                        static_cast<off_t>(file.handed - file.writebackFrom), SYNC_FILE_RANGE_WRITE);
  file.writebackFrom = file.handed;
}

// Hands count bytes to the system; false (the record failed) when it refuses.
bool Hand(SysReplaceFile& file, const char* bytes, std::size_t count) {
  if (!WriteAll(file.descriptor, bytes, count)) {
    file.failed = true;
    return false;
  }
  file.handed += count;
  StartWriteback(file);
  return true;
}

bool Flush(SysReplaceFile& file) {
  if (file.failed) return false;
  if (file.used == 0) return true;
  Hand(file, file.buffer, file.used);
  file.used = 0;
  return !file.failed;
}

// Closes the descriptor; false when the system (or the seam) reports an error,
// which on some file systems is the first sign of a full disk.
bool CloseDescriptor(SysReplaceFile& file) {
  if (file.descriptor < 0) return true;
  const bool closed = close(file.descriptor) == 0;
  file.descriptor = -1;
  return closed && !(sSeamArmed && sSeam.failClose);
}

// Makes the buffer hold at least `needed` bytes (at most the full size the
// record was opened with); false, with the record failed, when memory runs out.
bool Grow(SysReplaceFile& file, std::size_t needed) {
  if (needed <= file.capacity) return true;
  const std::size_t full = file.flushAt + kSysReplaceMaxRoom;
  const std::size_t capacity = std::min(full, std::max(needed, 2 * file.capacity));
  char* larger = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(capacity), "replace file"));
  if (larger == nullptr) {
    file.failed = true;
    return false;
  }
  std::memcpy(larger, file.buffer, file.used);
  MY_MEM_FREE(file.buffer);
  file.buffer = larger;
  file.capacity = capacity;
  return true;
}

void Release(SysReplaceFile& file) {
  MY_MEM_FREE(file.buffer);
  file.buffer = nullptr;
  file.capacity = file.flushAt = file.used = 0;
  file.handed = file.writebackFrom = 0;
  file.temporary.clear();
  file.unnamed = false;
  file.writeback = false;
}

// Gives the new file the old one's permissions and, where allowed, owner.
void KeepAttributes(int fd, const struct stat& old) {
  (void)fchmod(fd, old.st_mode & 07777);
  if (geteuid() == 0) (void)fchown(fd, old.st_uid, old.st_gid);
}

// An unnamed temporary where the file system has them, else a named one.
int OpenTemporary(const std::string& folder, SysReplaceFile& file) {
  if (!(sSeamArmed && sSeam.noUnnamed)) {
    const int fd = Sys_OpenUnnamedFile(folder);
    if (fd >= 0) {
      // Locked from the start, so it is live once it gets its name.
      (void)Sys_ReplaceLockTemporary(fd);
      file.unnamed = true;
      return fd;
    }
  }
  return CreateTemporary(file.target, file.temporary);
}

bool NameUnnamed(int fd, const std::string& path) {
  if (sSeamArmed && sSeam.failLink) {
    errno = EPERM;
    return false;
  }
  return Sys_NameUnnamedFile(fd, path);
}

// Where an unnamed temporary cannot be linked, its bytes go to a named one,
// which then takes its place in the record.
bool CopyToNamed(SysReplaceFile& file) {
  std::string name;
  const int named = CreateTemporary(file.target, name);
  if (named < 0) return false;
  struct stat old;
  if (fstat(file.descriptor, &old) == 0) KeepAttributes(named, old);
  bool copied = true;
  for (std::uint64_t at = 0; copied && at < file.handed;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.capacity, file.handed - at));
    const ssize_t got = SysReadAt(file.descriptor, file.buffer, want, at);
    copied = got > 0 && WriteAll(named, file.buffer, static_cast<std::size_t>(got));
    at += got > 0 ? static_cast<std::uint64_t>(got) : 0;
  }
  close(file.descriptor);
  file.descriptor = named;
  file.temporary = name;
  file.unnamed = false;
  return copied;
}

// Gives the finished unnamed temporary its place: straight at the target when
// there is none yet (atTarget), else under a temporary name for the rename.
bool NameTemporary(SysReplaceFile& file, bool& atTarget) {
  atTarget = false;
  struct stat info;
  if (lstat(file.target.c_str(), &info) != 0 && errno == ENOENT &&
      NameUnnamed(file.descriptor, file.target)) {
    atTarget = true;
    file.unnamed = false;
    return true;
  }
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryName(file.target, attempt);
    if (NameUnnamed(file.descriptor, name)) {
      file.temporary = std::move(name);
      file.unnamed = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return CopyToNamed(file);
}

}  // namespace

SysReplaceFile::~SysReplaceFile() { Sys_ReplaceAbandon(*this); }

bool Sys_ReplaceOpen(SysReplaceFile& file, const char* path) {
  Sys_ReplaceAbandon(file);
  file.failed = false;
  if (path == nullptr || *path == '\0') return false;

  if (!ResolveTarget(path, file.target)) return false;
  const std::string folder = FolderOf(file.target);
  if (folder.size() == file.target.size()) return false;  // names a folder

  // Only a regular file is replaced: renaming over a device such as
  // /dev/null, a pipe or a folder would remove that node instead of writing
  // to it. A file this process may not write stays as it is.
  struct stat old;
  const bool exists = stat(file.target.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || access(file.target.c_str(), W_OK) != 0)) return false;

  // Temporaries an earlier writer of this target left when it was killed
  // between naming and renaming them.
  Sys_ReplaceRemoveStaleTemporaries(file.target);

  const std::size_t flushAt = sSeamArmed && sSeam.bufferSize > 0 ? sSeam.bufferSize : kDefaultFlushAt;
  if (flushAt + kSysReplaceMaxRoom > static_cast<std::size_t>(INT_MAX)) return false;
  const std::size_t capacity = std::min(flushAt + kSysReplaceMaxRoom, kFirstCapacity);
  file.buffer = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(capacity), "replace file"));
  if (file.buffer == nullptr) return false;

  file.descriptor = OpenTemporary(folder, file);
  if (file.descriptor < 0) {
    Release(file);
    return false;
  }
  if (exists) KeepAttributes(file.descriptor, old);
  file.writeback = exists;
  file.capacity = capacity;
  file.flushAt = flushAt;
  return true;
}

bool Sys_ReplaceWrite(SysReplaceFile& file, const void* bytes, std::size_t count) {
  if (file.failed || file.descriptor < 0) return false;
  const char* from = static_cast<const char*>(bytes);
  while (count > 0) {
    if (file.used == 0 && count >= file.flushAt) {
      // Large blocks skip the copy, one flush size at a time.
      const std::size_t part = count - count % file.flushAt;
      for (std::size_t at = 0; at < part; at += file.flushAt) {
        if (!Hand(file, from + at, file.flushAt)) return false;
      }
      from += part;
      count -= part;
      continue;
    }
    const std::size_t room = file.flushAt - file.used;
    const std::size_t part = count < room ? count : room;
    if (!Grow(file, file.used + part)) return false;
    std::memcpy(file.buffer + file.used, from, part);
    file.used += part;
    from += part;
    count -= part;
    if (file.used >= file.flushAt && !Flush(file)) return false;
  }
  return true;
}

char* Sys_ReplaceRoomSlow(SysReplaceFile& file, std::size_t count) {
  if (file.failed || file.descriptor < 0 || count > kSysReplaceMaxRoom) return nullptr;
  // The buffer is flushed whenever it reaches flushAt, so at its full size it
  // always has room; a buffer still growing is enlarged instead of flushed.
  if (file.used + count > file.flushAt + kSysReplaceMaxRoom && !Flush(file)) return nullptr;
  if (!Grow(file, file.used + count)) return nullptr;
  return file.buffer + file.used;
}

void Sys_ReplaceFlushFull(SysReplaceFile& file) {
  if (file.failed || file.descriptor < 0) {
    file.used = 0;
    return;
  }
  Flush(file);
}

bool Sys_ReplaceCommit(SysReplaceFile& file) {
  if (file.descriptor < 0) {
    Sys_ReplaceAbandon(file);
    return false;
  }
  bool atTarget = false;
  if (!Flush(file) || (file.unnamed && !NameTemporary(file, atTarget))) {
    Sys_ReplaceAbandon(file);
    return false;
  }
  // The lock marks the named temporary as live until its rename, so that a
  // replacement of the same target starting meanwhile leaves it alone; a
  // duplicate descriptor keeps it past the close, which must come first for
  // its error report.
  const int lock = atTarget ? -1 : dup(file.descriptor);
  const bool closed = CloseDescriptor(file);
  if (!closed && atTarget) unlink(file.target.c_str());  // there was no file before
  if (closed && !atTarget && sSeamArmed && sSeam.beforeRename != nullptr) sSeam.beforeRename();
  const bool renamed = closed && (atTarget || rename(file.temporary.c_str(), file.target.c_str()) == 0);
  if (!renamed) Sys_ReplaceAbandon(file);
  if (lock >= 0) close(lock);
  if (!renamed) return false;
  Release(file);
  return true;
}

void Sys_ReplaceAbandon(SysReplaceFile& file) {
  // Removed while still locked: once unlocked, its name may be taken by
  // another writer, whose file this unlink would then remove.
  if (!file.temporary.empty()) unlink(file.temporary.c_str());
  CloseDescriptor(file);
  Release(file);
}

bool Sys_ReplaceFileWithBytes(const char* path, const void* bytes, std::size_t count) {
  SysReplaceFile file;
  if (!Sys_ReplaceOpen(file, path)) return false;
  Sys_ReplaceWrite(file, bytes, count);
  return Sys_ReplaceCommit(file);
}

void Sys_ReplaceArmTestSeam(const SysReplaceTestSeam& seam) {
  sSeam = seam;
  sSeam.writesSeen = 0;
  sSeamArmed = true;
}

void Sys_ReplaceDisarmTestSeam() {
  sSeam = SysReplaceTestSeam{};
  sSeamArmed = false;
}

long Sys_ReplaceTestSeamWrites() { return sSeam.writesSeen; }
