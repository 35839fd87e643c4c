#include "host/recipes/MirrorWinding.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <vector>

#include "obj/OBJCharacters.h"
#include "system/SysReplaceFile.h"

namespace {

using WavefrontOBJ::OBJIsBlank;

bool StartsWithKeyword(std::string_view line, std::string_view keyword) {
  return line.size() > keyword.size() && line.substr(0, keyword.size()) == keyword &&
         OBJIsBlank(line[keyword.size()]);
}

// Appends the face line with its corners in reverse order. The corners found
// go through a list kept from line to line.
void ReverseCorners(std::string_view line, std::string& out) {
  std::size_t trailing = line.size();
  while (trailing > 1 && OBJIsBlank(line[trailing - 1])) --trailing;
  thread_local std::vector<std::string_view> corners;
  corners.clear();
  for (std::size_t at = 1; at < trailing;) {
    while (at < trailing && OBJIsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < trailing && !OBJIsBlank(line[at])) ++at;
    if (at > start) corners.push_back(line.substr(start, at - start));
  }
  out += 'f';
  for (auto corner = corners.rbegin(); corner != corners.rend(); ++corner) {
    out += ' ';
    out += *corner;
  }
  out += line.substr(trailing);
}

void NegateFirstNumber(std::string_view line, std::string& out) {
  std::size_t at = 2;
  while (at < line.size() && OBJIsBlank(line[at])) ++at;
  out += line.substr(0, at);
  if (at < line.size() && (line[at] == '-' || line[at] == '+')) {
    if (line[at] == '+') out += '-';
    ++at;
  } else if (at < line.size()) {
    out += '-';
  }
  out += line.substr(at);
}

}  // namespace

void MirrorWindingLine(std::string_view line, std::string& out) {
  if (StartsWithKeyword(line, "f")) {
    ReverseCorners(line, out);
  } else if (StartsWithKeyword(line, "vn")) {
    NegateFirstNumber(line, out);
  } else {
    out += line;
  }
}

bool WriteMirrorWinding(const std::string& from, const std::string& to, std::string& error) {
  try {
    // Read whole and written whole: only the library's one-block replacement
    // is open to kvlhost, and the file is no larger than the model just freed.
    std::ifstream in(from, std::ios::binary | std::ios::ate);
    std::string input;
    if (in) {
      input.resize(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
      in.seekg(0);
      in.read(input.data(), static_cast<std::streamsize>(input.size()));
    }
    if (!in) {
      error = "cannot read " + from;
      return false;
    }
    std::string text;
    // One more byte for each "vn" line that gains a sign, at most.
    text.reserve(input.size() + input.size() / 16 + 1);
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t feed = std::min(input.find('\n', at), input.size());
      MirrorWindingLine(std::string_view(input).substr(at, feed - at), text);
      text += '\n';
      at = feed + 1;
    }
    if (!Sys_ReplaceFileWithBytes(to.c_str(), text.data(), text.size())) {
      error = "cannot write " + to;
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory while writing " + to;
    return false;
  }
}
