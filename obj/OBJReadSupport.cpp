/*
 * Supports the readers with three helpers: opening a path only if it is a regular file,
 * lower-casing text in place, and holding the calling thread in the "C" locale for the length of a
 * scope.
 */
#include "obj/OBJReadSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WavefrontOBJ {

OBJFilePtr OBJOpenRegularFile(const std::string& path) {
  // c_str() would end the path at an embedded NUL and open a different file.
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  // Non-blocking, so that opening a FIFO without a writer returns at once;
  // the type check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // The stream owns the descriptor from here, so closing it closes both.
  return OBJFilePtr(file);
}

void OBJLowerCase(std::string& text) {
  for (char& c : text) c = OBJLowerByte(c);
}

OBJScopedCLocale::OBJScopedCLocale()
    : cLocale_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))),
      previous_(cLocale_ != static_cast<locale_t>(nullptr) ? ::uselocale(cLocale_)
                                                           : static_cast<locale_t>(nullptr)) {}

OBJScopedCLocale::~OBJScopedCLocale() {
  // Without a new locale the constructor switched nothing, so there is nothing to restore.
  if (cLocale_ == static_cast<locale_t>(nullptr)) return;
  ::uselocale(previous_);
  ::freelocale(cLocale_);
}

}  // namespace WavefrontOBJ
