// The part of handling an OBJ line that depends on the line alone: what
// kind of line it is, and for vector and face lines the numbers it holds.
// Everything that depends on what came before (index checks, groups,
// materials, messages) is left to the reader, which takes the parsed lines
// in file order; so lines can be parsed ahead, on other threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace WavefrontOBJ {

enum class OBJLineKind : std::uint8_t {
  Skip,      // empty, a comment, an object name, an indented line
  Position,  // "v..."
  Normal,    // "vn..."
  Texture,   // "vt..."
  Face,      // "f..."
  Other,     // groups, materials, smoothing groups, unusable lines
};

// One face corner as read: 1-based or negative indices, not yet checked.
struct OBJParsedCorner {
  std::int32_t vertex;
  std::int32_t texture;  // 0 when the face has no texture indices
  std::int32_t normal;   // 0 when the face has no normal indices
};

struct OBJParsedLine {
  const char* text;  // the line as stored (lower-cased keyword)
  std::uint32_t length;
  OBJLineKind kind;
  // Face lines: the form of every corner, set by the first.
  bool hasTexture;
  bool hasNormal;
  // Face lines: after the corners read, one could not be parsed.
  bool cornerFailed;
  // Vector lines: the components found, 0 for the ones missing.
  float values[3];
  // Face lines: corners[firstCorner .. firstCorner + cornerCount) of the
  // list the line was parsed with.
  std::uint32_t firstCorner;
  std::uint32_t cornerCount;
};

// Parses the line [text, text + length), appending face corners to corners.
// Floats are scanned as OBJScanFloats3 does (roundToNearest as there).
void OBJParseLine(const char* text, std::size_t length, bool roundToNearest, OBJParsedLine& out,
                  std::vector<OBJParsedCorner>& corners);

}  // namespace WavefrontOBJ
