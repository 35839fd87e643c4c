#include "obj/read/OBJNumberScan.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "obj/OBJShortDecimal.h"

namespace WavefrontOBJ {

namespace {

const char* ScanIntAfterBlanks(const char* p, const char* end, std::int32_t& value) {
  return OBJScanStreamInt(OBJSkipBlanks(p, end), end, value);
}

// A separator is whatever single byte follows the blanks; none at the end.
const char* ScanSeparator(const char* p, const char* end) {
  p = OBJSkipBlanks(p, end);
  return p == end ? nullptr : p + 1;
}

// A plain decimal in the shape scanf and strtof read in full. The value is
// mantissa * 10^exponent, unless there were too many digits for the
// mantissa to hold them (truncated).
struct Decimal {
  bool negative = false;
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool truncated = false;
  const char* unsignedStart = nullptr;  // after the sign
};

// Reads [+-] digits [. digits] [(e|E) [+-] digits] with at least one digit
// before the exponent and at least one in it. Null when p holds no such
// number; the caller checks what follows.
const char* ScanDecimal(const char* p, const char* end, Decimal& d) {
  d.negative = OBJTakeSign(p, end);
  d.unsignedStart = p;
  std::size_t digits = 0;
  p = objscan::TakeDigits(p, end, d.mantissa, digits);
  if (p != end && *p == '.') {
    const std::size_t integerDigits = digits;
    p = objscan::TakeDigits(p + 1, end, d.mantissa, digits);
    d.exponent = -static_cast<int>(digits - integerDigits);
  }
  if (digits == 0) return nullptr;
  // More digits than 64 bits hold: the mantissa wrapped and means nothing.
  d.truncated = digits > static_cast<std::size_t>(kOBJMaxExactDigits);
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negativeExponent = OBJTakeSign(p, end);
    if (p == end || !OBJIsDigit(*p)) return nullptr;
    int exponent = 0;
    for (; p != end && OBJIsDigit(*p); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    d.exponent += negativeExponent ? -exponent : exponent;
  }
  return p;
}

// The float strtof gives for d; false when only the library can say.
bool DecimalToFloat(const Decimal& d, const char* numberEnd, bool roundToNearest, float& value) {
  if (!d.truncated && d.mantissa <= kOBJMaxExactMantissa && d.exponent >= -kOBJMaxExactPower &&
      d.exponent <= kOBJMaxExactPower) {
    // Both operands are exact floats, so the one operation rounds once, as
    // strtof does; the sign goes first so directed rounding agrees too.
    const float m = static_cast<float>(d.mantissa);
    const float signedMantissa = d.negative ? -m : m;
    value = d.exponent < 0 ? signedMantissa / kOBJExactPowersOfTen[-d.exponent]
                           : signedMantissa * kOBJExactPowersOfTen[d.exponent];
    return true;
  }
  if (!roundToNearest) return false;
  // Correctly rounded like strtof; out of range (overflow, underflow to
  // zero) is left to strtof's own answer.
  float parsed = 0.0f;
  const auto [ptr, ec] = std::from_chars(d.unsignedStart, numberEnd, parsed);
  if (ec != std::errc() || ptr != numberEnd) return false;
  value = d.negative ? -parsed : parsed;
  return true;
}

int ScanFloats3WithLibrary(const char* text, const char* end, float values[3]) {
  const auto length = static_cast<std::size_t>(end - text);
  char local[1025];
  std::string heap;
  char* copy = local;
  if (length >= sizeof local) {
    heap.assign(text, length);
    copy = heap.data();
  } else {
    std::memcpy(local, text, length);
    local[length] = '\0';
  }
  const int found = std::sscanf(copy, "%f %f %f", &values[0], &values[1], &values[2]);
  return found < 0 ? 0 : found;
}

}  // namespace

bool OBJScanCorner(const char* p, const char* end, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                   std::int32_t& texture, std::int32_t& normal) {
  p = ScanIntAfterBlanks(p, end, vertex);
  if (p == nullptr) return false;
  if (hasTexture || hasNormal) {
    p = ScanSeparator(p, end);
    if (p == nullptr) return false;
  }
  if (hasTexture) {
    p = ScanIntAfterBlanks(p, end, texture);
    if (p == nullptr) return false;
  }
  if (hasNormal) {
    p = ScanSeparator(p, end);
    if (p == nullptr) return false;
    p = ScanIntAfterBlanks(p, end, normal);
    if (p == nullptr) return false;
  }
  return p == end;
}

int OBJScanFloats3(const char* text, const char* end, float values[3], bool roundToNearest) {
  float found[3];
  int count = 0;
  const char* p = text;
  for (; count < 3; ++count) {
    p = OBJSkipBlanks(p, end);
    if (p == end || *p == '\0') break;
    // The common shape first; everything else takes the full path.
    const char* number = p;
    const char* shortEnd = OBJScanShortDecimal(number, end, found[count]);
    if (shortEnd != nullptr && (shortEnd == end || *shortEnd == '\0' || OBJIsBlank(*shortEnd))) {
      p = shortEnd;
      continue;
    }
    Decimal d;
    const char* after = ScanDecimal(number, end, d);
    if (after == nullptr || (after != end && *after != '\0' && !OBJIsBlank(*after)) ||
        !DecimalToFloat(d, after, roundToNearest, found[count])) {
      return ScanFloats3WithLibrary(text, end, values);
    }
    p = after;
  }
  for (int i = 0; i < count; ++i) values[i] = found[i];
  return count;
}

}  // namespace WavefrontOBJ
