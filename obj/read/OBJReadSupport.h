// Small services the OBJ and MTL readers share: opening only regular files,
// byte-wise ASCII lower-casing, and number parsing that ignores the locale
// the host process may have set.
#pragma once

#include <locale.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace WavefrontOBJ {

// Owns a POSIX file descriptor; -1 holds none.
class OBJFileDescriptor {
 public:
  OBJFileDescriptor() = default;
  explicit OBJFileDescriptor(int fd) : fd_(fd) {}
  ~OBJFileDescriptor();
  OBJFileDescriptor(OBJFileDescriptor&& other) noexcept : fd_(other.release()) {}
  OBJFileDescriptor& operator=(OBJFileDescriptor&& other) noexcept;
  OBJFileDescriptor(const OBJFileDescriptor&) = delete;
  OBJFileDescriptor& operator=(const OBJFileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens path for reading when it names a regular file. A folder, a FIFO or a
// device gives none: reading one line by line could block, or never end
// (/dev/zero). A path with a NUL byte inside names no file. When size is
// given it receives the file's size at the open, which the type check has
// read already.
OBJFileDescriptor OBJOpenRegularFileDescriptor(const std::string& path, std::uint64_t* size = nullptr);

// 'A'..'Z' to 'a'..'z'; every other byte, those above 127 included, as it is.
inline char OBJLowerByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<char>(u + ('a' - 'A')) : c;
}
void OBJLowerCase(std::string& text);

// Appends the pieces to text, or nothing when memory runs out. The room is
// made first, by half the text's size at least: a file of bad lines appends
// a message per line, which would otherwise cost a temporary string for
// each piece.
void OBJAppendText(std::string& text, std::initializer_list<std::string_view> pieces);

// Switches the calling thread to the "C" locale for its lifetime, so the C
// scanning routines always read a full stop as the decimal separator.
class OBJScopedCLocale {
 public:
  OBJScopedCLocale();
  ~OBJScopedCLocale();
  OBJScopedCLocale(const OBJScopedCLocale&) = delete;
  OBJScopedCLocale& operator=(const OBJScopedCLocale&) = delete;

 private:
  locale_t cLocale_;
  locale_t previous_;
};

}  // namespace WavefrontOBJ
