// Character classes and routines over zero-terminated byte strings (and
// Pascal strings: a length byte followed by up to 255 bytes). Bytes are
// bytes: no character-set conversion, ASCII letters and digits only.
#pragma once

#include <cstdint>

#include "system/Export.h"

// Length before the terminator as a 16-bit signed number (wraps from 32768 on).
KVL_EXPORT std::int16_t STR_Length(const char* str);
// Copies up to maxLength bytes (0 or less: 255) and a terminator; dst holds
// maxLength + 1 bytes. Returns the terminator written.
KVL_EXPORT char* STR_CopyCString(const char* src, char* dst, int maxLength);
// C string to Pascal string (256 bytes): at most 255 bytes, line feeds become
// carriage returns, no terminator.
KVL_EXPORT void STR_C2P(const char* src, unsigned char* dst);

KVL_EXPORT char STR_LowerCase(char c);
KVL_EXPORT void STR_LowerCase(char* str);

KVL_EXPORT bool STR_IsDelimiter(char c);    // , : / and backslash
KVL_EXPORT bool STR_IsNumerical(char c);    // 0-9
KVL_EXPORT bool STR_IsAlpha(char c);        // a-z A-Z
KVL_EXPORT bool STR_IsAlphaNumeic(char c);  // numerical or alpha
// Every byte that is at most 32 read as a signed 8-bit number: the space,
// the controls, and all bytes from 128 up.
bool STR_IsBlank(char c);

// Whether subject begins with pattern; the address in subject just behind the
// match, or null. Loose mode skips blanks on both sides (and digits with
// skipDigits).
KVL_EXPORT const char* STR_Compare(const char* pattern, const char* subject, bool loose, bool skipDigits);
// The terminator of b when a and b are equal byte for byte; else null.
KVL_EXPORT const char* STR_CompareExact(const char* a, const char* b);
// number in decimal, zero-padded on the left to width characters when width
// > 0 (a negative number keeps its sign first: -42 at width 5 is "-0042").
// buf holds at least max(12, width + 1) bytes. Returns the terminator.
KVL_EXPORT char* STR_LongToString(std::int32_t number, char* buf, int width);
