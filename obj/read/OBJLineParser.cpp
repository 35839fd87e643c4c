/*
 * Turns one line, already cut and lower-cased, into a record of its kind and numbers. OBJParseLine
 * resets the record and picks the kind from the leading bytes; vector numbers go into the record
 * itself, while face corners are appended to a list the caller shares between lines. Nothing is
 * kept between calls, so threads can parse side by side if each has its own record and list.
 */
#include "obj/read/OBJLineParser.h"

#include <cstring>

#include "obj/read/OBJNumberScan.h"

namespace WavefrontOBJ {

namespace {

void ParseVector(const char* text, const char* end, bool roundToNearest, OBJParsedLine& out) {
  // OBJScanFloats3 leaves the slots it finds no number for untouched, so they are zeroed first: "v
  // 1 2" gives 1, 2, 0.
  out.values[0] = out.values[1] = out.values[2] = 0.0f;
  OBJScanFloats3(text, end, out.values, roundToNearest);
}

// The first corner fixes the form of all corners: "v", "v/t", "v/t/n", "v//n".
void CornerForm(const char* p, const char* end, bool& hasTexture, bool& hasNormal) {
  const char* wordEnd = OBJSkipWord(p, end);
  const char* first = p;
  while (first != wordEnd && *first != '/') ++first;
  hasTexture = first != wordEnd;
  hasNormal = false;
  if (!hasTexture) return;
  const char* second = first + 1;
  while (second != wordEnd && *second != '/') ++second;
  hasNormal = second != wordEnd;
  // Two slashes in a row mean no texture index: "1//3" yields a normal only.
  if (hasNormal && second == first + 1) hasTexture = false;
}

void ParseFace(const char* p, const char* end, OBJParsedLine& out, std::vector<OBJParsedCorner>& corners) {
  // An index rather than a pointer, since the list may reallocate as it grows.
  out.firstCorner = static_cast<std::uint32_t>(corners.size());
  p = OBJSkipBlanks(p, end);
  if (p != end) CornerForm(p, end, out.hasTexture, out.hasNormal);
  // Later corners must match the first one's form: "f 1/2 3" keeps corner 1/2, then fails at "3"
  // for want of a separator, leaving cornerCount 1 and cornerFailed set.
  while (p != end) {
    OBJParsedCorner corner{0, 0, 0};
    const char* after = OBJScanCornerInLine(p, end, out.hasTexture, out.hasNormal, corner.vertex,
                                            corner.texture, corner.normal);
    // The corner's word must be used up: it ends at a blank or the line end.
    if (after == nullptr || (after != end && !OBJIsBlank(*after))) {
      out.cornerFailed = true;
      break;
    }
    corners.push_back(corner);
    p = OBJSkipBlanks(after, end);
  }
  out.cornerCount = static_cast<std::uint32_t>(corners.size()) - out.firstCorner;
}

bool StartsWith(const char* text, std::size_t length, const char* keyword, std::size_t n) {
  // The length test comes first because the line has no terminator to stop memcmp.
  return length >= n && std::memcmp(text, keyword, n) == 0;
}

}  // namespace

void OBJParseLine(const char* text, std::size_t length, bool roundToNearest, OBJParsedLine& out,
                  std::vector<OBJParsedCorner>& corners) {
  // The record points into the caller's bytes, which must outlive it; values is set for vector
  // lines only.
  out.text = text;
  out.length = static_cast<std::uint32_t>(length);
  out.hasTexture = false;
  out.hasNormal = false;
  out.cornerFailed = false;
  out.firstCorner = 0;
  out.cornerCount = 0;
  const char* end = text + length;
  // An empty line has no text[0] to switch on.
  if (length == 0) {
    out.kind = OBJLineKind::Skip;
    return;
  }
  switch (text[0]) {
    case 'v':
      if (length >= 2 && text[1] == 'n') {
        out.kind = OBJLineKind::Normal;
        ParseVector(text + 2, end, roundToNearest, out);
      } else if (length >= 2 && text[1] == 't') {
        out.kind = OBJLineKind::Texture;
        ParseVector(text + 2, end, roundToNearest, out);
      } else {
        out.kind = OBJLineKind::Position;
        ParseVector(text + 1, end, roundToNearest, out);
      }
      return;
    case 'f':
      out.kind = OBJLineKind::Face;
      ParseFace(text + 1, end, out, corners);
      return;
    case 'g':
      out.kind = OBJLineKind::Group;
      return;
    case 'm':
      out.kind = StartsWith(text, length, "mtllib", kOBJMaterialLibraryKeywordLength)
                     ? OBJLineKind::MaterialLibrary
                     : OBJLineKind::Unusable;
      return;
    case 'u':
      out.kind = StartsWith(text, length, "usemtl", kOBJMaterialUseKeywordLength) ? OBJLineKind::MaterialUse
                                                                                  : OBJLineKind::Unusable;
      return;
    case 's':
      out.kind = OBJLineKind::SmoothingGroup;
      return;
    case '#':
    case 'o':
    case ' ':
      out.kind = OBJLineKind::Skip;
      return;
    default:
      out.kind = OBJLineKind::Unusable;
      return;
  }
}

}  // namespace WavefrontOBJ
