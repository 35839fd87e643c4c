// The character classes OBJ text is read with, the same whatever locale the
// host process has set: a blank is what std::isspace means in the "C" locale
// (bytes 9 to 13 and 32), a digit one of '0' to '9'. NUL and bytes above 127
// are ordinary word bytes.
#pragma once

namespace WavefrontOBJ {

inline bool OBJIsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool OBJIsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Steps p over one optional '+' or '-'; true when it was '-'.
inline bool OBJTakeSign(const char*& p, const char* end) {
  if (p == end || (*p != '+' && *p != '-')) return false;
  return *p++ == '-';
}

}  // namespace WavefrontOBJ
