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

// The kinds of OBJ line, each told by the line's first bytes alone (the
// keyword lower-cased, whether or not a space follows it):
//
//   kind             first bytes            handled by (OBJReader.cpp)
//   Skip             "", "#", "o", " "      nothing: ignored
//   Position         "v", not "vn"/"vt"     StoreVector into vertices
//   Normal           "vn"                   StoreVector into normals
//   Texture          "vt"                   StoreVector into textureCoords
//   Face             "f"                    StoreFace
//   Group            "g"                    HandleGroup
//   MaterialLibrary  "mtllib"               HandleMaterialLibrary
//   MaterialUse      "usemtl"               HandleMaterialUse
//   SmoothingGroup   "s"                    HandleSmoothingGroup
//   Unusable         anything else          UnusableLine
//
// A new keyword is an enumerator here, a case in OBJParseLine, a case in
// HandleLine and, if chunks count it, a case in OBJChunkPipeline.
enum class OBJLineKind : std::uint8_t {
  Skip,
  Position,
  Normal,
  Texture,
  Face,
  Group,
  MaterialLibrary,
  MaterialUse,
  SmoothingGroup,
  Unusable,
};

// How many bytes the keyword of each kind takes; its text follows them.
inline constexpr std::size_t kOBJGroupKeywordLength = 1;            // "g"
inline constexpr std::size_t kOBJMaterialLibraryKeywordLength = 6;  // "mtllib"
inline constexpr std::size_t kOBJMaterialUseKeywordLength = 6;      // "usemtl"
inline constexpr std::size_t kOBJSmoothingKeywordLength = 1;        // "s"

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
