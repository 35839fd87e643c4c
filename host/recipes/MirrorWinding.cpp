#include "host/recipes/MirrorWinding.h"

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

void ReverseCorners(std::string_view line, std::string& out) {
  std::size_t trailing = line.size();
  while (trailing > 1 && OBJIsBlank(line[trailing - 1])) --trailing;
  std::vector<std::string_view> corners;
  for (std::size_t at = 1; at < trailing;) {
    while (at < trailing && OBJIsBlank(line[at])) ++at;
    const std::size_t start = at;
    while (at < trailing && !OBJIsBlank(line[at])) ++at;
    if (at > start) corners.push_back(line.substr(start, at - start));
  }
  out = "f";
  for (auto corner = corners.rbegin(); corner != corners.rend(); ++corner) {
    out += ' ';
    out += *corner;
  }
  out += line.substr(trailing);
}

void NegateFirstNumber(std::string_view line, std::string& out) {
  std::size_t at = 2;
  while (at < line.size() && OBJIsBlank(line[at])) ++at;
  out.assign(line.substr(0, at));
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
    out.assign(line);
  }
}

bool WriteMirrorWinding(const std::string& from, const std::string& to, std::string& error) {
  try {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
      error = "cannot read " + from;
      return false;
    }
    // The whole text is held once: only the library's one-block replacement
    // is open to kvlhost, and the file is no larger than the model just freed.
    std::string text, line, mirrored;
    while (std::getline(in, line)) {
      MirrorWindingLine(line, mirrored);
      text += mirrored;
      text += '\n';
    }
    if (in.bad()) {
      error = "cannot read " + from;
      return false;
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
