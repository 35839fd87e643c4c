// Numbers as OBJ text without the C library's formatting calls: files hold
// millions of coordinates and indices, and the common cases are produced with
// integer arithmetic. The coordinate forms give exactly what "%#g" and "%g"
// (6 significant digits) give, with a full stop whatever the process locale.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace WavefrontOBJ {

// The longest coordinate text is 12 bytes ("-1.23457e+38", "-0.000100000");
// the fixed-notation writer may touch up to 22 bytes, its sign included.
inline constexpr std::size_t kCoordinateRoom = 24;

namespace numbertext {

// "00" .. "99": numbers are written two digits at a time.
inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight bytes in memory order: byte i of the text is bits 8i .. 8i+7 of word.
inline void StoreText(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
}

// The six decimal digits of n (below 1000000) as text in the low six bytes of
// a word, two digits per table entry. Kept in a register: writing the digits
// to memory and reading them back as one word would stall the store.
inline std::uint64_t SixDigits(std::uint32_t n) {
  const auto pair = [](std::uint32_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(kPairs[2 * std::size_t{i}])) |
           static_cast<std::uint64_t>(static_cast<unsigned char>(kPairs[2 * i + 1])) << 8;
  };
  const std::uint32_t rest = n % 10000;
  return pair(n / 10000) | pair(rest / 100) << 16 | pair(rest % 100) << 32;
}

// Bit patterns of the smallest positive floats that round, at 6 significant
// digits, to at least 10^k, for k = -5 .. 7 (0.999995e-5 .. 9.999995e+6 or
// just above). Positive floats order like their bit patterns.
inline constexpr std::uint32_t kRoundsToPow10[] = {0x3727c5a7, 0x38d1b711, 0x3a83126b, 0x3c23d705, 0x3dccccc7,
                                                   0x3f7ffff8, 0x411ffffb, 0x42c7fffa, 0x4479fff8, 0x461c3ffb,
                                                   0x47c34ffa, 0x497423f8, 0x4b18967b};
inline constexpr int kRoundsToPow10First = -5;
constexpr std::uint32_t RoundsToPow10(int k) { return kRoundsToPow10[k - kRoundsToPow10First]; }

// Fixed notation holds from 0.000100000 up to 999999.
inline bool IsFixedNotation(std::uint32_t magnitudeBits) {
  return magnitudeBits >= RoundsToPow10(-4) && magnitudeBits < RoundsToPow10(6);
}

// The six significant digits of a magnitude in fixed notation, correctly
// rounded (ties to even, as the C library does), and the decimal exponent
// of the first digit (-4 .. 5). Integer arithmetic only: the float is
// mantissa * 2^-shift, and the digits are that times 10^(5 - exponent).
inline int FixedDigits(std::uint32_t magnitudeBits, std::uint64_t& digits) {
  static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  const int biased = static_cast<int>(magnitudeBits >> 23);
  const std::uint64_t mantissa = (magnitudeBits & 0x7FFFFF) | 0x800000;
  const int shift = 150 - biased;  // 4 .. 37 in fixed notation
  // floor(log10(2) * binary exponent) is the decimal exponent or up to two
  // below it once rounding is counted; the thresholds settle it without a branch.
  const int estimate = ((biased - 127) * 78913) >> 18;
  const int exponent = estimate + (magnitudeBits >= RoundsToPow10(estimate + 1)) +
                       (magnitudeBits >= RoundsToPow10(estimate + 2));
  const std::uint64_t scaled = mantissa * kPow10[5 - exponent];  // below 2^54
  std::uint64_t n = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  n += (rest + (n & 1)) > half;  // round half to even
  digits = SixDigits(static_cast<std::uint32_t>(n));
  return exponent;
}

// The six digits with the point after digit `exponent` (0 .. 5), or behind
// "0." and -exponent - 1 zeros (exponent -1 .. -4). Fixed-size copies and
// selects instead of branches: coordinates of a mesh jump between the two
// forms unpredictably. Touches up to 21 bytes, of which 7 to 11 are kept.
inline char* PutFixed(char* out, std::uint64_t digits, int exponent) {
  const bool whole = exponent >= 0;
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): numbers are written without terminator
  std::memcpy(out, "0.000000", 8);
  char* p = out + (whole ? 0 : 1 - exponent);
  const int point = whole ? exponent + 1 : 6;
  StoreText(p, digits);
  p[point] = '.';
  StoreText(p + point + 1, digits >> (8 * point));
  return p + 6 + whole;
}

}  // namespace numbertext

// "%#g": six significant digits, the point always written and trailing zeros
// kept, exponent form below 1e-4 and from 1e6 on.
inline char* PutCoordinate(char* out, float value) {
  using namespace numbertext;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude == 0) {
    *out = '-';
    out += bits >> 31;  // a negative zero keeps its sign
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): numbers are written without terminator
    std::memcpy(out, "0.00000", 7);
    return out + 7;
  }
  if (IsFixedNotation(magnitude)) {
    std::uint64_t digits = 0;
    const int exponent = FixedDigits(magnitude, digits);
    *out = '-';
    out += bits >> 31;
    return PutFixed(out, digits, exponent);
  }
  // Exponent notation and non-finite values: the standard conversion already
  // writes the wanted form ("1.23457e+06", "inf", "-nan").
  return std::to_chars(out, out + kCoordinateRoom, static_cast<double>(value), std::chars_format::scientific,
                       5)
      .ptr;
}

// "%g": as PutCoordinate with trailing zeros dropped, and the point too when
// no digit follows it; zero is "0" or "-0".
inline char* PutShortCoordinate(char* out, float value) {
  using namespace numbertext;
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude == 0) {
    *out = '-';
    out += bits >> 31;
    *out = '0';
    return out + 1;
  }
  if (IsFixedNotation(magnitude)) {
    std::uint64_t digits = 0;
    const int exponent = FixedDigits(magnitude, digits);
    *out = '-';
    out += bits >> 31;
    char* end = PutFixed(out, digits, exponent);
    // The fixed text always holds a point, so this stops at it.
    while (end[-1] == '0') --end;
    return end - (end[-1] == '.');
  }
  return std::to_chars(out, out + kCoordinateRoom, static_cast<double>(value), std::chars_format::general, 6)
      .ptr;
}

// Decimal digits of an index (below 10^10). Face lines are mostly indices,
// so this stays inline rather than going through the general conversion.
inline char* PutIndex(char* out, std::uint64_t value) {
  static constexpr std::uint64_t kPow10[] = {1,       10,       100,       1000,       10000,      100000,
                                             1000000, 10000000, 100000000, 1000000000, 10000000000};
  // Digits from the bit width (log10(2) ~ 1233 / 4096), corrected by one
  // compare; 0 counts as one digit.
  const std::uint64_t odd = value | 1;
  int digits = static_cast<int>((std::bit_width(odd) * 1233) >> 12);
  digits += odd >= kPow10[digits];
  char* const end = out + digits;
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, numbertext::kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, numbertext::kPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

}  // namespace WavefrontOBJ
