#include "obj/read/OBJStreamScan.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <new>

#include "obj/OBJCharacters.h"
#include "obj/read/OBJNumberScan.h"

namespace WavefrontOBJ {

namespace {

// Made once and kept: the conversion must not depend on the calling
// thread's locale, and making one per number would cost what a stream does.
locale_t ClassicLocale() {
  static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (classic == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
  return classic;
}

// Gathers the characters the stream would take for a double, in the form
// it hands them to the conversion.
const char* GatherDouble(const char* p, const char* end, std::string& text) {
  if (p != end && (*p == '+' || *p == '-')) text += *p++;
  bool mantissa = false;
  // Leading zeros become one.
  while (p != end && *p == '0') {
    if (!mantissa) text += '0';
    mantissa = true;
    ++p;
  }
  bool point = false;
  bool exponent = false;
  while (p != end) {
    const char c = *p;
    if (OBJIsDigit(c)) {
      text += c;
      mantissa = true;
    } else if (c == '.' && !point && !exponent) {
      text += '.';
      point = true;
    } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
      text += 'e';
      exponent = true;
      ++p;
      // A sign right after the exponent mark is part of it.
      if (p != end && (*p == '+' || *p == '-'))
        text += *p;
      else
        continue;
    } else {
      break;
    }
    ++p;
  }
  return p;
}

}  // namespace

bool OBJStreamWord(const char*& p, const char* end, std::string& word) {
  const char* start = OBJSkipBlanks(p, end);
  const char* stop = OBJSkipWord(start, end);
  p = stop;
  if (start == stop) return false;
  word.assign(start, stop);
  return true;
}

bool OBJStreamDouble(const char*& p, const char* end, double& value) {
  std::string text;
  p = GatherDouble(OBJSkipBlanks(p, end), end, text);
  char* stop = nullptr;
  const double converted = ::strtod_l(text.c_str(), &stop, ClassicLocale());
  if (stop == text.c_str() || *stop != '\0') return false;
  if (std::isinf(converted)) return false;
  value = converted;
  return true;
}

}  // namespace WavefrontOBJ
