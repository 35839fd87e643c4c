// The lean line functions in their plain form: files read with getline, one
// string per line. The reference for the differential tests.
#include "tests/obj/write/OracleWriter.h"

#include "system/SysReplaceFile.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <new>
#include <string_view>

namespace objoracle {

std::vector<std::string> leanLines;

namespace {

constexpr std::string_view kResizedComment = "# Resized by Vintrel plugin for Kalvor";
constexpr std::string_view kSwappedComment = "# written by Marrowgate plugin for Kalvor";

// The blanks of the "C" locale, whatever locale the host process set.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsVertexLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'v' && line[1] == ' ';
}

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

// One number of a vertex line: blanks, then a decimal number as the "C"
// locale writes it (a leading '+' allowed). A value too small for a float
// reads as zero of its sign; one too large for it is unreadable, since no
// float can stand for it.
bool ScanFloat(const char*& p, const char* end, float& value) {
  while (p < end && IsBlank(*p)) ++p;
  const char* start = p;
  if (end - start >= 2 && *start == '+' && (IsDigit(start[1]) || start[1] == '.')) ++start;
  auto [next, error] = std::from_chars(start, end, value);
  if (error == std::errc::result_out_of_range) {
    double wide = 0;
    const auto [wideNext, wideError] = std::from_chars(start, end, wide);
    if (wideError != std::errc() || std::fabs(wide) >= 1) return false;
    value = static_cast<float>(wide);
    next = wideNext;
    error = std::errc();
  }
  if (error != std::errc()) return false;
  p = next;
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
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  float xyz[3];
  for (float& value : xyz) {
    if (!ScanFloat(p, end, value)) return std::string(line);
  }
  char text[3 * 33 + 2] = "v";
  char* out = text + 1;
  for (float value : xyz) {
    *out++ = ' ';
    out = PutShortNumber(out, scale > 0 ? value * scale : value);
  }
  return std::string(text, out);
}

bool WriteLine(SysReplaceFile& out, std::string_view line) {
  return Sys_ReplaceWrite(out, line.data(), line.size()) && Sys_ReplaceWrite(out, "\n", 1);
}

template <typename Lines>
bool WriteLines(SysReplaceFile& out, const Lines& lines) {
  for (const auto& line : lines) {
    if (!WriteLine(out, line)) return false;
  }
  return true;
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
  if (!Sys_ReplaceOpen(out, path) || !WriteLines(out, leanLines) || !Sys_ReplaceCommit(out)) return false;
  ReleaseLines(leanLines);
  return true;
}

bool LeanSwap(const char* source, const char* destination) {
  try {
    std::vector<std::string> from, to;
    if (!ReadLines(source, from) || !ReadLines(destination, to)) return false;
    std::vector<std::string> vertices, rest;
    for (const std::string& line : from) {
      if (IsVertexLine(line)) vertices.push_back(line);
    }
    std::size_t replaced = 0;
    for (const std::string& line : to) {
      if (IsVertexLine(line)) {
        ++replaced;
      } else if (line.empty() || line[0] != '#') {
        rest.push_back(line);
      }
    }
    if (vertices.empty() || replaced != vertices.size() || rest.empty()) return false;
    SysReplaceFile out;
    return Sys_ReplaceOpen(out, destination) && WriteLine(out, kSwappedComment) &&
           WriteLines(out, vertices) && WriteLines(out, rest) && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace objoracle
