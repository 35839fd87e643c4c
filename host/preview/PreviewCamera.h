// The preview's camera: an orthographic view along one of seven directions,
// framing the faces' vertices with a margin.
#pragma once

#include <string>

#include "host/preview/PreviewMesh.h"
#include "host/preview/PreviewSettings.h"

// Maps a position to sample coordinates: x to the right, y down, depth
// growing away from the camera (0 at the nearest vertex), all in samples.
struct PreviewCamera {
  double right[3] = {}, up[3] = {}, forward[3] = {};
  double scale = 1.0;  // samples per model unit
  double offsetX = 0.0, offsetY = 0.0, offsetDepth = 0.0;
  double light[3] = {};  // unit vector toward the key light, in model space
};

// Checks that every coordinate is finite and that the faces span an area in
// this view, then frames them in width x height samples. False with a
// message for a model that cannot be drawn (no faces, non-finite
// coordinates, all vertices on one point or line, a plane seen edge-on).
bool FramePreview(const PreviewMesh& mesh, PreviewView view, int width, int height, PreviewCamera& camera,
                  std::string& error);
