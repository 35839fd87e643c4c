// The common short decimal of OBJ files ("-0.998000", "12", "3.5", ".5"),
// converted without the general routines: with the point dropped its digits
// make an integer of at most 2^24, and at most 10 of them follow the point.
// That integer and the power of ten are then both exact floats, so one
// division rounds once, exactly as strtof and from_chars do; the sign goes
// on before the division so that directed rounding agrees too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj/OBJCharacters.h"

namespace WavefrontOBJ {

// Powers of ten that a float holds exactly (5^10 < 2^24), and the largest
// integer below which every integer is an exact float.
inline constexpr float kOBJExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
inline constexpr int kOBJMaxExactPower = 10;
inline constexpr std::uint64_t kOBJMaxExactMantissa = std::uint64_t{1} << 24;
// Digits a 64-bit mantissa holds without wrapping (10^19 < 2^64).
inline constexpr std::ptrdiff_t kOBJMaxExactDigits = 19;

// Reads [+-] digits [. digits] (at least one digit, before or after the
// point) at p. When it is short enough, stores its value and returns the
// position after it; otherwise returns null and leaves value alone. What may
// follow the number is the caller's rule: an exponent, for one, is not read.
inline const char* OBJScanShortDecimal(const char* p, const char* end, float& value) {
  const bool negative = OBJTakeSign(p, end);
  const char* digits = p;
  std::uint64_t mantissa = 0;
  for (; p != end && OBJIsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  std::ptrdiff_t total = p - digits;
  std::ptrdiff_t fraction = 0;
  if (p != end && *p == '.') {
    const char* fractionStart = ++p;
    for (; p != end && OBJIsDigit(*p); ++p) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    fraction = p - fractionStart;
    total += fraction;
  }
  if (total == 0 || total > kOBJMaxExactDigits || mantissa > kOBJMaxExactMantissa ||
      fraction > kOBJMaxExactPower) {
    return nullptr;
  }
  const float m = static_cast<float>(static_cast<std::int32_t>(mantissa));
  value = (negative ? -m : m) / kOBJExactPowersOfTen[fraction];
  return p;
}

}  // namespace WavefrontOBJ
