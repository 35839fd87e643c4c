/*
 * Support code for the readers: owning a descriptor, opening files, lower-casing in place,
 * switching the thread's locale, and appending with one growth at most.
 */
#include "obj/read/OBJReadSupport.h"

#include <unistd.h>

#include <algorithm>

#include "system/SysOpenRegularFile.h"

namespace WavefrontOBJ {

OBJFileDescriptor::~OBJFileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OBJFileDescriptor& OBJFileDescriptor::operator=(OBJFileDescriptor&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OBJFileDescriptor OBJOpenRegularFileDescriptor(const std::string& path, std::uint64_t* size) {
  // c_str() ends at the first NUL, so "a.obj\0x" would otherwise open "a.obj".
  if (path.empty() || path.find('\0') != std::string::npos) return OBJFileDescriptor();
  return OBJFileDescriptor(SysOpenRegularFile(path.c_str(), /*write=*/false, size));
}

void OBJLowerCase(std::string& text) {
  for (char& c : text) c = OBJLowerByte(c);
}

OBJScopedCLocale::OBJScopedCLocale()
    : cLocale_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))),
      previous_(cLocale_ != static_cast<locale_t>(nullptr) ? ::uselocale(cLocale_)
                                                           : static_cast<locale_t>(nullptr)) {}

OBJScopedCLocale::~OBJScopedCLocale() {
  // A failed newlocale left the thread's locale unchanged, so nothing needs restoring; otherwise
  // the thread must leave cLocale_ before it is freed.
  if (cLocale_ == static_cast<locale_t>(nullptr)) return;
  ::uselocale(previous_);
  ::freelocale(cLocale_);
}

void OBJAppendText(std::string& text, std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  const std::size_t needed = text.size() + length;
  // A full 1000-byte text gaining 60 bytes reserves 1500, not 1060. No piece may view text itself,
  // since growing moves its bytes.
  if (needed > text.capacity()) text.reserve(std::max(needed, text.size() + text.size() / 2));
  for (const std::string_view piece : pieces) text.append(piece);
}

}  // namespace WavefrontOBJ
