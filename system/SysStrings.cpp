/*
 * Byte-string helpers that work in the caller's buffers, allocate nothing and do not check for
 * null. The loose comparison walks pattern and subject with two pointers, using the character
 * tests to decide which side to step, and returns where the match ended in the subject. The number
 * formatter writes the digits first and pads afterwards.
 */
#include "system/SysStrings.h"

#include <cstring>

std::int16_t STR_Length(const char* str) {
  const std::size_t n = std::strlen(str);
  // Only the low 16 bits count: 40000 characters give -25536, and 65536 give 0.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(n & 0xFFFFu));
}

char* STR_CopyCString(const char* src, char* dst, int maxLength) {
  if (maxLength <= 0) maxLength = 255;
  int i = 0;
  // The limit is tested before src is read, so src needs no terminator within its first maxLength
  // bytes.
  while (i < maxLength && src[i] != '\0') {
    dst[i] = src[i];
    ++i;
  }
  dst[i] = '\0';
  return dst + i;
}

void STR_C2P(const char* src, unsigned char* dst) {
  int n = 0;
  while (n < 255 && src[n] != '\0') {
    const char c = src[n];
    dst[1 + n] = static_cast<unsigned char>(c == '\n' ? '\r' : c);
    ++n;
  }
  // Stored last, once the count is known; the loop's limit of 255 keeps it within one byte.
  dst[0] = static_cast<unsigned char>(n);
}

char STR_LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void STR_LowerCase(char* str) {
  for (; *str != '\0'; ++str) *str = STR_LowerCase(*str);
}

bool STR_IsDelimiter(char c) { return c == ',' || c == ':' || c == '/' || c == '\\'; }
bool STR_IsNumerical(char c) { return c >= '0' && c <= '9'; }
bool STR_IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool STR_IsAlphaNumeic(char c) { return STR_IsNumerical(c) || STR_IsAlpha(c); }
bool STR_IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

namespace {

const char* CompareExactPrefix(const char* p, const char* s) {
  for (; *p != '\0'; ++p, ++s) {
    if (*p != *s) return nullptr;
  }
  return s;
}

// What is left of the pattern may only be blanks (and digits with skipDigits).
const char* CompareLooseTail(const char* p, const char* s, bool skipDigits) {
  for (; *p != '\0'; ++p) {
    if (!STR_IsBlank(*p) && !(skipDigits && STR_IsNumerical(*p))) return nullptr;
  }
  return s;
}

// Pattern "a b" on subject "ab c" skips the pattern's blank, matches b and returns the address of
// " c": blanks behind the match are not consumed.
const char* CompareLoose(const char* p, const char* s, bool skipDigits) {
  while (*p != '\0') {
    // Must come before the blank tests: STR_IsBlank is also true for the terminator, so ++s could
    // otherwise run past the subject's end.
    if (*s == '\0') return CompareLooseTail(p, s, skipDigits);
    // The tests go in this order (a blank on either side before a digit on
    // either side), so the branches that step the same side stay apart.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (*p == *s) {
      ++p;
      ++s;
    } else if (STR_IsBlank(*p)) {
      ++p;
    } else if (STR_IsBlank(*s)) {
      ++s;
    } else if (skipDigits && STR_IsNumerical(*p)) {
      ++p;
    } else if (skipDigits && STR_IsNumerical(*s)) {
      ++s;
    } else {
      return CompareLooseTail(p, s, skipDigits);
    }
    // NOLINTEND(bugprone-branch-clone)
  }
  return s;
}

}  // namespace

const char* STR_Compare(const char* pattern, const char* subject, bool loose, bool skipDigits) {
  return loose ? CompareLoose(pattern, subject, skipDigits) : CompareExactPrefix(pattern, subject);
}

const char* STR_CompareExact(const char* a, const char* b) {
  return std::strcmp(a, b) == 0 ? b + std::strlen(b) : nullptr;
}

char* STR_LongToString(std::int32_t number, char* buf, int width) {
  char* out = buf;
  // Widened so the most negative number has a magnitude too.
  std::int64_t magnitude = number;
  if (magnitude < 0) {
    *out++ = '-';
    magnitude = -magnitude;
  }
  char* digits = out;
  if (magnitude == 0) {
    *out++ = '0';
  } else {
    bool started = false;
    // Counts subtractions to find each digit; a 32-bit magnitude has at most ten. 42 skips the
    // powers above 10, then gives 4 and 2.
    for (std::int64_t power = 1000000000; power >= 1; power /= 10) {
      if (started || power <= magnitude) {
        started = true;
        int digit = 0;
        while (magnitude >= power) {
          magnitude -= power;
          ++digit;
        }
        *out++ = static_cast<char>('0' + digit);
      }
    }
  }
  *out = '\0';
  const int length = static_cast<int>(out - buf);
  if (width <= 0 || length >= width) return out;
  // Zeros go between the sign and the digits, so the text stays a number.
  const int pad = width - length;
  // The extra byte takes the terminator along, and the ranges may overlap. For -42 at width 5,
  // "42" moves from offset 1 to 3 and zeros fill 1 and 2.
  std::memmove(digits + pad, digits, static_cast<std::size_t>(out - digits) + 1);
  std::memset(digits, '0', static_cast<std::size_t>(pad));
  return buf + width;
}
