// One band of the preview's sample grid: its depth, face, mask and line
// buffers, the filling of triangles and lines into them, and the box filter
// that turns the band's samples into its rows of the image.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "host/preview/PreviewRaster.h"

inline constexpr std::uint32_t kPreviewNoFace = std::numeric_limits<std::uint32_t>::max();

// A vertex in sample coordinates: x right, y down, z away from the camera.
struct ScreenVertex {
  float x, y, z;
};

struct PreviewBand {
  int width = 0;                 // samples
  int rowBegin = 0, rowEnd = 0;  // sample rows of the grid
  std::vector<float> depth;
  std::vector<std::uint32_t> face;
  std::vector<std::uint8_t> mask;  // empty when the mesh has no mask
  std::vector<std::uint8_t> line;

  // Clears the buffers for rows [begin, end); keeps their memory when it is
  // large enough.
  void Reset(int w, int begin, int end, bool withMask);
};

// Sample rows [first, last] that an item spanning minY .. maxY covers within
// rows; false when it covers none. Sample centres sit at row + 0.5.
bool PreviewCoveredRows(float minY, float maxY, int rows, int& first, int& last);

// Fills the triangle's samples in the band that it is nearer than, with its
// face number and the mask values of its corners interpolated.
void DrawPreviewTriangle(const ScreenVertex (&corners)[3], const float (&masks)[3], std::uint32_t face,
                         PreviewBand& band);

// Marks the samples of a line of half width r (samples) with square ends
// where it lies no more than bias behind the surface.
void DrawPreviewLine(ScreenVertex a, ScreenVertex b, float r, float bias, PreviewBand& band);

// What the band's samples show.
struct PreviewBandColors {
  const std::vector<std::uint32_t>& faceColor;  // 0xRRGGBB per face
  const std::vector<float>& shade;              // per face
  std::uint32_t maskColor;
  std::uint32_t lineColor;
  std::uint32_t background;
};

// Averages each pixel's samples x samples samples into the band's rows of
// the image (RGB over the background, or RGBA with coverage as alpha).
void ResolvePreviewBand(const PreviewBand& band, int samples, const PreviewBandColors& colors,
                        PreviewImage& image);
