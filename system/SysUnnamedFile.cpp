#include "system/SysUnnamedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int Sys_OpenUnnamedFile(const std::string& folder) {
  const char* where = folder.empty() ? "." : folder.c_str();
  return open(where, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool Sys_NameUnnamedFile(int fd, const std::string& path) {
  // Linking a descriptor itself needs CAP_DAC_READ_SEARCH; its /proc entry
  // does the same for anyone who may write the folder.
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  char entry[64];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, entry, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
