// What a preview draws: positions, polygons, one colour per face, an optional
// mask per vertex blended over the face colours, edges drawn as lines, and
// the legend's entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A legend entry: a colour (0xRRGGBB) and what it stands for.
struct PreviewSwatch {
  std::uint32_t rgb = 0;
  std::string name;
};

struct PreviewMesh {
  std::vector<float> positions;          // x, y, z per vertex
  std::vector<std::uint32_t> faceStart;  // face f has corners[faceStart[f] .. faceStart[f + 1])
  std::vector<std::uint32_t> corners;    // 0-based vertex indices
  std::vector<std::uint32_t> faceColor;  // 0xRRGGBB per face, before shading
  // Empty, or one value per vertex: 0 keeps the face colour, 255 gives
  // maskColor, values between blend across each face.
  std::vector<std::uint8_t> vertexMask;
  std::uint32_t maskColor = 0;
  std::vector<std::uint32_t> lineEdges;  // vertex pairs drawn as dark lines
  std::vector<PreviewSwatch> legend;

  std::size_t FaceCount() const { return faceStart.empty() ? 0 : faceStart.size() - 1; }
  std::size_t VertexCount() const { return positions.size() / 3; }
};
