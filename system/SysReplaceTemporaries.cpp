#include "system/SysReplaceTemporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char kSlotPrefix[] = ".kvl";
constexpr char kSlotSuffix[] = ".tmp";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the file at name, a regular file as lstat saw it, without following a
// link or waiting on anything; -1 when it cannot be opened.
int OpenCandidate(const std::string& name) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(name.c_str(), O_RDONLY | flags);
  if (fd < 0 && errno == EACCES) fd = open(name.c_str(), O_WRONLY | flags);
  return fd;
}

// Removes the file at name when it is a regular file no writer holds.
bool RemoveIfStale(const std::string& name) {
  struct stat seen;
  if (lstat(name.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  const int fd = OpenCandidate(name);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened;
  if (fstat(fd, &opened) == 0 && SameFile(seen, opened) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The name must still lead to the file now locked: another replacement
    // may have removed it and a new writer taken the name meanwhile.
    struct stat now;
    if (lstat(name.c_str(), &now) == 0 && SameFile(now, opened)) removed = unlink(name.c_str()) == 0;
  }
  close(fd);
  return removed;
}

}  // namespace

std::string Sys_ReplaceSlotName(const std::string& target, int slot) {
  if (slot < 0 || slot >= kSysReplaceSlots) return {};
  const std::size_t slash = target.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t nameLength = target.size() - nameAt;
  // "." + name + ".kvl" + digit + ".tmp" must fit one path component.
  const std::size_t extra = 1 + (sizeof kSlotPrefix - 1) + 1 + (sizeof kSlotSuffix - 1);
  if (nameLength == 0 || nameLength + extra > NAME_MAX) return {};
  std::string name = target.substr(0, nameAt);
  name += '.';
  name.append(target, nameAt, nameLength);
  name += kSlotPrefix;
  name += static_cast<char>('0' + slot);
  name += kSlotSuffix;
  return name;
}

bool Sys_ReplaceLockTemporary(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

int Sys_ReplaceRemoveStaleTemporaries(const std::string& target) {
  int removed = 0;
  for (int slot = 0; slot < kSysReplaceSlots; ++slot) {
    const std::string name = Sys_ReplaceSlotName(target, slot);
    if (name.empty()) return 0;
    if (RemoveIfStale(name)) ++removed;
  }
  return removed;
}
