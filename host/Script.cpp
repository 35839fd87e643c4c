/*
 * Turns script text into ScriptCall records, and results back into text. ParseScript cuts the
 * source at newlines and gives each line to ParseCallLine, which walks it with one index that the
 * helpers take by reference and leave on the first character they did not use. Syntax errors
 * travel up as false with a message, and ParseScript puts the script name and line number in
 * front. The formatters share nothing with the parser and keep no state.
 */
#include "host/Script.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Carriage return counts as a blank, so lines ending in CR LF parse like those ending in LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

void SkipBlanks(const std::string& s, std::size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
}

bool AtEndOrComment(const std::string& s, std::size_t i) { return i >= s.size() || s[i] == '#'; }

// One argument: a quoted string, or a bare word up to a blank or "#".
bool ReadWord(const std::string& s, std::size_t& i, std::string& out, bool& quoted, std::string& error) {
  out.clear();
  quoted = false;
  // s[i] is read unchecked: the caller has already ruled out the end of the line with
  // AtEndOrComment.
  if (s[i] != '"') {
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '#') out += s[i++];
    return true;
  }
  quoted = true;
  ++i;
  while (i < s.size() && s[i] != '"') {
    if (s[i] == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) {
        error = "bad escape in string (only \\\" and \\\\ are known)";
        return false;
      }
      // Steps over the backslash, so the escaped character is copied below before the loop test
      // could take it for the closing quote: "a\"b" gives a"b.
      ++i;
    }
    out += s[i++];
  }
  if (i >= s.size()) {
    error = "unterminated string";
    return false;
  }
  ++i;  // closing quote
  if (i < s.size() && !IsBlank(s[i]) && s[i] != '#') {
    error = "text right after a closing quote";
    return false;
  }
  return true;
}

bool ParseNumber(const std::string& word, double& value) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // std::from_chars accepts a leading minus but no plus, so the plus is dropped first.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  const auto [end, ec] = std::from_chars(first, last, value);
  // The whole word must be used up: 12x stops at x and fails, and 1e999 fails as out of range.
  return ec == std::errc() && end == last;
}

}  // namespace

namespace {

// The command name at i: letters, digits and underscores up to a blank or a
// comment.
bool ReadCommandName(const std::string& line, std::size_t& i, ScriptCall& call, std::string& error) {
  while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') call.command += line[i++];
  for (char c : call.command) {
    // Without the cast, a byte above 0x7F would be negative where char is signed, which isalnum
    // does not allow.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      error = "bad command name \"" + call.command + "\"";
      return false;
    }
  }
  return true;
}

// The readers of the three argument fields, in their order on the line. A
// bare "-" gives a null text or a null mem1.
using FieldReader = bool (*)(const std::string& word, bool quoted, ScriptCall& call, std::string& error);

bool ReadTextField(const std::string& word, bool quoted, ScriptCall& call, std::string&) {
  // Only the bare dash means null; a quoted "-" is a text of one character.
  if (!quoted && word == "-")
    call.text.reset();
  else
    call.text = word;
  return true;
}

bool ReadValueField(const std::string& word, bool quoted, ScriptCall& call, std::string& error) {
  if (quoted || !ParseNumber(word, call.value)) {
    error = "value \"" + word + "\" is not a number";
    return false;
  }
  return true;
}

bool ReadMem1Field(const std::string& word, bool quoted, ScriptCall& call, std::string&) {
  const bool dash = !quoted && word == "-";
  call.mem1Null = dash;
  call.mem1Text = dash ? std::string() : word;
  return true;
}

constexpr FieldReader kFieldReaders[] = {ReadTextField, ReadValueField, ReadMem1Field};

}  // namespace

bool ParseCallLine(const std::string& line, ScriptCall& call, std::string& error) {
  std::size_t i = 0;
  SkipBlanks(line, i);
  // Only the command is reset. A line that ends early leaves the remaining fields as the caller
  // passed them, so the defaults need a fresh ScriptCall.
  call.command.clear();
  if (AtEndOrComment(line, i)) return true;
  if (!ReadCommandName(line, i, call, error)) return false;
  std::string word;
  bool quoted = false;
  for (FieldReader read : kFieldReaders) {
    SkipBlanks(line, i);
    if (AtEndOrComment(line, i)) return true;
    if (!ReadWord(line, i, word, quoted, error) || !read(word, quoted, call, error)) return false;
  }
  SkipBlanks(line, i);
  if (AtEndOrComment(line, i)) return true;
  error = "more than three arguments";
  return false;
}

bool ParseScript(const std::string& source, const std::string& name, std::vector<ScriptCall>& calls,
                 std::string& error) {
  std::size_t start = 0;
  int lineNumber = 0;
  while (start <= source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    ++lineNumber;
    ScriptCall call;
    call.line = lineNumber;
    std::string why;
    if (!ParseCallLine(source.substr(start, end - start), call, why)) {
      error = name;
      error.append(":").append(std::to_string(lineNumber)).append(": ").append(why);
      return false;
    }
    // Blank lines add no call but still count in lineNumber. Calls added before a syntax error
    // stay in the vector.
    if (!call.command.empty()) calls.push_back(std::move(call));
    if (end == source.size()) break;
    start = end + 1;
  }
  return true;
}

namespace {

// Counts, group numbers and statuses are whole: they print as plain integers
// ("200000", never "2e+05"), so scripts and file names read them back as they
// are. Fixed notation of a whole number is exactly its value; a double has at
// most 309 integer digits.
template <class Number>
std::string FormatShortest(Number number) {
  if (std::isnan(number)) return "nan";
  const bool whole = std::isfinite(number) && number == std::trunc(number);
  if (whole && number == 0) return "0";  // -0 as well
  char buf[400];
  // The overload follows Number, so the float 0.1f prints as 0.1; widened to double first, it
  // would print as 0.10000000149011612.
  const auto [end, ec] = whole ? std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed)
                               : std::to_chars(buf, buf + sizeof buf, number);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace

std::string FormatResult(float result) { return FormatShortest(result); }

std::string FormatNumber(double number) { return FormatShortest(number); }

std::string EscapeText(const std::string& text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8, reach the last branch unchanged instead of
  // testing as below 0x20.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
