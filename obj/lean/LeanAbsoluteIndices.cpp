#include "obj/lean/LeanAbsoluteIndices.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "obj/OBJCharacters.h"

namespace WavefrontOBJ {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the element keyword that starts line and is followed by a
// blank ("f", "fo", "l", "p"), or 0.
std::size_t ElementKeywordLength(std::string_view line) {
  std::size_t length = 0;
  if (line.size() >= 2 && Lower(line[0]) == 'f' && Lower(line[1]) == 'o') {
    length = 2;
  } else if (!line.empty() && (Lower(line[0]) == 'f' || Lower(line[0]) == 'l' || Lower(line[0]) == 'p')) {
    length = 1;
  }
  if (length == 0 || line.size() == length || !OBJIsBlank(line[length])) return 0;
  return length;
}

}  // namespace

bool LeanHasRelativeIndices(std::string_view line) {
  return line.find('-') != std::string_view::npos && ElementKeywordLength(line) != 0;
}

bool LeanAbsoluteIndicesLine(std::string_view line, std::size_t verticesBefore, std::string& out) {
  out.clear();
  out.reserve(line.size() + 16);
  const std::size_t keyword = ElementKeywordLength(line);
  out.append(line.substr(0, keyword));
  const char* p = line.data() + keyword;
  const char* end = line.data() + line.size();
  while (p < end) {
    if (OBJIsBlank(*p)) {
      out += *p++;
      continue;
    }
    // A trailing comment is text, whatever numbers it holds.
    if (*p == '#') {
      out.append(p, end);
      break;
    }
    // A corner: its vertex index is everything before the first '/'.
    const char* cornerEnd = p;
    while (cornerEnd < end && !OBJIsBlank(*cornerEnd)) ++cornerEnd;
    const char* slash =
        static_cast<const char*>(std::memchr(p, '/', static_cast<std::size_t>(cornerEnd - p)));
    const char* indexEnd = slash == nullptr ? cornerEnd : slash;
    std::uint64_t back = 0;
    const bool relative = indexEnd - p >= 2 && *p == '-' && OBJIsDigit(p[1]);
    if (relative) {
      const auto [stop, error] = std::from_chars(p + 1, indexEnd, back);
      // "-3x" is no index at all and "-0" names nothing wherever the vertices
      // stand: both are left for the reader to refuse as they are.
      if (stop != indexEnd || (error == std::errc() && back == 0)) {
        out.append(p, cornerEnd);
        p = cornerEnd;
        continue;
      }
      if (error != std::errc() || back > verticesBefore) return false;
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, verticesBefore + 1 - back);
      out.append(digits, written.ptr);
      out.append(indexEnd, cornerEnd);
    } else {
      out.append(p, cornerEnd);
    }
    p = cornerEnd;
  }
  return true;
}

}  // namespace WavefrontOBJ
