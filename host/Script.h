// Host scripts: one command call a line.
//
//   Name [text [value [mem1]]]     # comment
//
// text and mem1 are a double-quoted string (with \" and \\ escapes), a bare
// word without blanks, or - for a null pointer; value is a number, 0 when
// omitted. An omitted text is null, an omitted mem1 a block of zeros.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ScriptCall {
  int line = 0;  // 1-based line of the script
  std::string command;
  std::optional<std::string> text;  // empty: null pointer
  double value = 0.0;
  bool mem1Null = false;  // "-" given for mem1
  std::string mem1Text;   // initial contents of the block
};

// Parses one line. Returns false with error set on a syntax error; a blank or
// comment-only line gives true with an empty command.
bool ParseCallLine(const std::string& line, ScriptCall& call, std::string& error);

// Splits a script into lines and parses each; on the first syntax error
// returns false with error naming the line.
bool ParseScript(const std::string& source, const std::string& name, std::vector<ScriptCall>& calls,
                 std::string& error);

// The float result as text: a whole number as a plain integer (-0 as 0),
// any other as the shortest text that reads back to the same float.
std::string FormatResult(float result);
// The same for a number kvlhost was given, such as a group position.
std::string FormatNumber(double number);
// A text for display between double quotes: \" \\ and control bytes escaped.
std::string EscapeText(const std::string& text);
