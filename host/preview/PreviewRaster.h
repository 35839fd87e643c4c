// The preview's rasteriser: the faces with a depth buffer, flat two-sided
// Lambert shading, the line edges over them, and a box filter from
// samples x samples sub-pixels down to each pixel.
//
// The image is drawn in bands of rows, each band on one thread with its own
// sample buffers, so memory stays at the image plus a few bands whatever the
// supersampling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/preview/PreviewCamera.h"
#include "host/preview/PreviewMesh.h"

struct PreviewImage {
  int width = 0, height = 0;
  int channels = 3;  // 3: RGB on white; 4: RGBA on transparent
  std::vector<std::uint8_t> pixels;
};

struct PreviewDrawing {
  int width = 1024, height = 768;
  int samples = 3;  // per pixel side
  bool transparent = false;
  unsigned threads = 1;
};

// The supersampling for an image of this size: 3 x 3 up to 4 megapixels,
// 2 x 2 up to 16, else none.
int PreviewSamplesFor(int width, int height);

// Frames and draws mesh. False with a message for a model that cannot be
// drawn (FramePreview) or when memory runs out.
bool DrawPreview(const PreviewMesh& mesh, PreviewView view, const PreviewDrawing& drawing,
                 PreviewImage& image, std::string& error);
