// Colour services: RGB <-> HSL conversion of float triples, the table of 512
// group colours, and the weighted blend of a packed colour into a pixel.
// FPoint3D::HSL2RGB and FPoint3D::ToRGB (geometry/Point3D.h) belong here too.
#pragma once

#include <cstdint>

#include "geometry/Point3D.h"
#include "system/Export.h"

// Hue as a fraction of a turn (pure red gives 1.0, not 0), saturation and
// lightness, each 0 .. 1.
KVL_EXPORT void RGB_to_HSL(float r, float g, float b, float* h, float* s, float* l);
// Red, green and blue, each 0 .. 1. A hue whose sixth part truncates below 0
// or above 6 writes nothing.
KVL_EXPORT void HSL_to_RGB(float h, float s, float l, float* r, float* g, float* b);
// Entry id modulo 512 of the group colour table: red in bits 0..7, green in
// 8..15, blue in 16..23, top byte 0 (entry 1 is 0xFFFEFEFE).
KVL_EXPORT std::uint32_t GetGroupColor(int id);

// One 4-byte pixel, in memory order alpha, red, green, blue.
struct KVL_EXPORT AMRGB {
  std::uint8_t alpha;
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;

  // Moves red, green and blue toward the bytes 16..23, 8..15 and 0..7 of
  // color by weight, a 16.16 fraction from 0 (keep) to 65536 (take), rounded
  // half up. Alpha is left alone. A weight outside 0 .. 65536 is reported as a
  // broken precondition and used all the same.
  void BlendRGB(unsigned long color, long weight);
};
