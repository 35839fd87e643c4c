// Number and word scanning over byte ranges for the OBJ reader, each routine
// giving exactly what the C and C++ library routines the reader's rules are
// written in would give, without building a string or a stream per word.
//
// Blanks and digits are those of OBJCharacters.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj/OBJCharacters.h"

namespace WavefrontOBJ {

inline const char* OBJSkipBlanks(const char* p, const char* end) {
  while (p != end && OBJIsBlank(*p)) ++p;
  return p;
}

inline const char* OBJSkipWord(const char* p, const char* end) {
  while (p != end && !OBJIsBlank(*p)) ++p;
  return p;
}

namespace objscan {

// Appends the run of digits at p to value (which wraps when the run is
// longer than 64 bits hold) and adds its length to count. Returns the
// position after the run.
inline const char* TakeDigits(const char* p, const char* end, std::uint64_t& value, std::size_t& count) {
  const char* start = p;
  std::uint64_t v = value;
  for (; p != end && OBJIsDigit(*p); ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
  value = v;
  count += static_cast<std::size_t>(p - start);
  return p;
}

}  // namespace objscan

// Reads a signed 32-bit integer starting at p the way `stream >> int` does on
// a word without blanks: one optional '+' or '-', then at least one decimal
// digit (any number of leading zeros). A value outside 32 bits fails.
// Returns the position after the digits, or null on failure.
inline const char* OBJScanStreamInt(const char* p, const char* end, std::int32_t& value) {
  const bool negative = OBJTakeSign(p, end);
  const char* digits = p;
  std::uint64_t magnitude = 0;
  std::size_t count = 0;
  p = objscan::TakeDigits(p, end, magnitude, count);
  if (count == 0) return nullptr;
  if (count > 10) {
    // Beyond 32 bits unless leading zeros make up the difference.
    while (digits != p && *digits == '0') ++digits;
    if (p - digits > 10) return nullptr;
    magnitude = 0;
    for (; digits != p; ++digits) magnitude = magnitude * 10 + static_cast<unsigned>(*digits - '0');
  }
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return nullptr;
  const auto wide = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -wide : wide);
  return p;
}

// Parses one face corner at p with the outcome of extracting, from a stream
// over the corner's word, an int (the vertex), then for the forms with a
// texture or a normal index one char as separator (any byte), an int (the
// texture), another separator and an int (the normal), and finally asking
// for the end of the word. Parts the form does not ask for are left as they
// were.
//
// The word runs from p to the next blank or to end; the return value is
// where the corner stopped, or null when it failed (the word is only read
// in full when the return value is end or a blank).
inline const char* OBJScanCornerInLine(const char* p, const char* end, bool hasTexture, bool hasNormal,
                                       std::int32_t& vertex, std::int32_t& texture, std::int32_t& normal) {
  p = OBJScanStreamInt(p, end, vertex);
  if (p == nullptr) return nullptr;
  if (hasTexture || hasNormal) {
    if (p == end || OBJIsBlank(*p)) return nullptr;
    ++p;
  }
  if (hasTexture) {
    p = OBJScanStreamInt(p, end, texture);
    if (p == nullptr) return nullptr;
  }
  if (hasNormal) {
    if (p == end || OBJIsBlank(*p)) return nullptr;
    p = OBJScanStreamInt(p + 1, end, normal);
  }
  return p;
}

// The same for a word given on its own, which may hold blanks: a stream
// skips them before each part, and the word must be used up.
bool OBJScanCorner(const char* p, const char* end, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                   std::int32_t& texture, std::int32_t& normal);

// Scans up to three floats from [text, end) as sscanf(text, "%f %f %f") does
// in the "C" locale on that text cut at its first NUL byte: each number may
// follow blanks, and scanning stops at the first one that cannot be read.
// Stores the numbers found into values[0..] and returns how many there were;
// the other slots keep what they held.
//
// Plain decimals ([+-] digits [. digits] [e [+-] digits], followed by a blank
// or the end) are converted here; anything else goes to sscanf itself, which
// then needs the "C" locale on the calling thread. Pass roundToNearest only
// when that is the current rounding mode: the shortcut through
// std::from_chars assumes it.
int OBJScanFloats3(const char* text, const char* end, float values[3], bool roundToNearest);

}  // namespace WavefrontOBJ
