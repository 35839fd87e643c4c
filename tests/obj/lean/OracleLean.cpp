// The lean line functions in their plain form: files read with getline, one
// string per line. The reference for the differential tests.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <new>
#include <string_view>
#include <type_traits>

#include "system/SysReplaceFile.h"
#include "tests/obj/write/OracleWriter.h"

namespace objoracle {

std::vector<std::string> leanLines;

namespace {

constexpr std::string_view kResizedComment = "# Resized by Vintrel plugin for Kalvor";
constexpr std::string_view kSwappedComment = "# written by Marrowgate plugin for Kalvor";

// The blanks of the "C" locale, whatever locale the host process set.
constexpr std::string_view kBlanks = " \t\n\v\f\r";

bool IsVertexLine(std::string_view line) { return line.size() >= 2 && line[0] == 'v' && line[1] == ' '; }

// Every line of the file at path, without its line feed, read the plain way.
// A last line without a line feed counts; an empty tail after the last line
// feed does not. Only regular files are read. False when the file cannot be
// opened or a read fails.
bool ReadLines(const char* path, std::vector<std::string>& lines) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return !in.bad();
}

// Takes one number of a vertex line off the front of rest: blanks, then what
// from_chars reads as a float, a '+' before a digit or a point allowed. A
// number too small for a float is zero of its sign; one too large for a
// float cannot stand for anything and fails.
bool TakeNumber(std::string_view& rest, float& value) {
  const std::size_t at = rest.find_first_not_of(kBlanks);
  if (at == std::string_view::npos) return false;
  std::string_view number = rest.substr(at);
  if (number.size() >= 2 && number[0] == '+' &&
      (std::string_view("0123456789.").find(number[1]) != std::string_view::npos)) {
    number.remove_prefix(1);
  }
  const char* first = number.data();
  const char* last = first + number.size();
  float parsed = 0;
  const auto asFloat = std::from_chars(first, last, parsed);
  const char* stop = asFloat.ptr;
  if (asFloat.ec == std::errc::result_out_of_range) {
    double wide = 0;
    const auto asDouble = std::from_chars(first, last, wide);
    if (asDouble.ec != std::errc() || std::fabs(wide) >= 1) return false;
    parsed = std::signbit(wide) ? -0.0f : 0.0f;
    stop = asDouble.ptr;
  } else if (asFloat.ec != std::errc()) {
    return false;
  }
  value = parsed;
  rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()));
  return true;
}

// Six significant digits, trailing zeros and point dropped, a full stop as the
// decimal separator.
char* PutShortNumber(char* out, float value) {
  return std::to_chars(out, out + 32, static_cast<double>(value), std::chars_format::general, 6).ptr;
}

// The vertex line with its three numbers scaled, or the line unchanged when
// it does not start with three readable numbers: there is nothing sound to
// put in place of a missing one.
std::string RescaledVertexLine(std::string_view line, float scale) {
  std::string_view rest = line.substr(1);
  float xyz[3];
  for (float& value : xyz) {
    if (!TakeNumber(rest, value)) return std::string(line);
  }
  char text[3 * 33 + 2] = "v";
  char* out = text + 1;
  for (float value : xyz) {
    *out++ = ' ';
    out = PutShortNumber(out, scale > 0 ? value * scale : value);
  }
  return std::string(text, out);
}

// The lines, each with its line feed, as one text written at once.
template <typename... Parts>
bool WriteAll(SysReplaceFile& out, const Parts&... parts) {
  std::string text;
  const auto add = [&text](const auto& part) {
    if constexpr (std::is_convertible_v<decltype(part), std::string_view>) {
      text.append(std::string_view(part)).push_back('\n');
    } else {
      for (const std::string& line : part) text.append(line).push_back('\n');
    }
  };
  (add(parts), ...);
  return Sys_ReplaceWrite(out, text.data(), text.size());
}

void ReleaseLines(std::vector<std::string>& lines) { std::vector<std::string>().swap(lines); }

}  // namespace

bool LeanRead(const char* path, float scale) {
  ReleaseLines(leanLines);
  try {
    std::vector<std::string> lines;
    if (ReadLines(path, lines)) {
      leanLines.emplace_back(kResizedComment);
      for (const std::string& line : lines) {
        leanLines.push_back(IsVertexLine(line) ? RescaledVertexLine(line, scale) : line);
      }
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  ReleaseLines(leanLines);
  return false;
}

bool LeanWrite(const char* path) {
  if (leanLines.empty()) return false;
  SysReplaceFile out;
  if (!Sys_ReplaceOpen(out, path) || !WriteAll(out, leanLines) || !Sys_ReplaceCommit(out)) return false;
  ReleaseLines(leanLines);
  return true;
}

namespace {

// The element statements whose corners name vertices.
bool IsElementLine(const std::string& line) {
  std::string keyword = line.substr(0, line.find_first_of(kBlanks));
  if (keyword.size() == line.size()) return false;
  for (char& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return keyword == "f" || keyword == "fo" || keyword == "l" || keyword == "p";
}

// line with each "-k" vertex index (k > 0, digits only up to the corner's
// first '/') written as before + 1 - k, up to a word starting with '#'.
// False when k > before.
bool WithAbsoluteIndices(std::string& line, std::size_t before) {
  std::size_t at = line.find_first_of(kBlanks);
  while ((at = line.find_first_not_of(kBlanks, at)) != std::string::npos && line[at] != '#') {
    const std::size_t cornerEnd = std::min(line.find_first_of(kBlanks, at), line.size());
    const std::size_t indexEnd = std::min(line.find('/', at), cornerEnd);
    const std::string index = line.substr(at, indexEnd - at);
    const bool digits =
        index.size() >= 2 && index[0] == '-' && index.find_first_not_of("0123456789", 1) == std::string::npos;
    const std::size_t firstDigit = digits ? index.find_first_not_of('0', 1) : std::string::npos;
    if (firstDigit != std::string::npos) {
      // More digits than any count can have: past the first vertex.
      if (index.size() - firstDigit > 19) return false;
      const unsigned long long back = std::stoull(index.substr(firstDigit));
      if (back > before) return false;
      const std::string absolute = std::to_string(before + 1 - back);
      line.replace(at, index.size(), absolute);
      at += absolute.size() + (cornerEnd - indexEnd);
    } else {
      at = cornerEnd;
    }
  }
  return true;
}

}  // namespace

bool LeanSwap(const char* source, const char* destination) {
  try {
    std::vector<std::string> from, to;
    if (!ReadLines(source, from) || !ReadLines(destination, to)) return false;
    std::vector<std::string> vertices, rest;
    for (const std::string& line : from) {
      if (IsVertexLine(line)) vertices.push_back(line);
    }
    std::size_t replaced = 0;
    for (std::string& line : to) {
      if (IsVertexLine(line)) {
        ++replaced;
      } else if (IsElementLine(line)) {
        if (!WithAbsoluteIndices(line, replaced)) return false;
        rest.push_back(line);
      } else if (line.empty() || line[0] != '#') {
        rest.push_back(line);
      }
    }
    if (vertices.empty() || replaced != vertices.size() || rest.empty()) return false;
    SysReplaceFile out;
    return Sys_ReplaceOpen(out, destination) && WriteAll(out, kSwappedComment, vertices, rest) &&
           Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace objoracle
