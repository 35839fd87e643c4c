// What extracting a word or a double from a stream over a line gives, in the
// classic locale, read straight off the line's bytes: a material library is
// read a line at a time, and a string stream per line cost more than all
// the rest of the reading (building it allocates, and so does every facet it
// looks up).
//
// Like the stream, each routine first skips blanks (OBJCharacters.h: the
// classic locale's white space) and moves p past what it took; on failure it
// returns false and leaves the target as it was. A stream that failed once
// fails every later extraction; callers stop at the first failure instead.
#pragma once

#include <string>

namespace WavefrontOBJ {

// `stream >> word`: the bytes up to the next blank or the end. NUL bytes are
// ordinary bytes. False when only blanks are left.
bool OBJStreamWord(const char*& p, const char* end, std::string& word);

// `stream >> value`: the longest run that fits [+-] digits [. digits]
// [e|E [+-] digits] (an exponent only after a digit, leading zeros kept as
// one), converted as the stream converts it (strtod in the "C" locale, under
// the current rounding mode). False when the run does not convert whole or
// overflows, as the stream's failbit; p then stands after the run.
bool OBJStreamDouble(const char*& p, const char* end, double& value);

}  // namespace WavefrontOBJ
