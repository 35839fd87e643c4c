// Conversion between red-green-blue and hue-saturation-lightness float
// triples, and the packing of a float colour; single precision throughout.
#include <cmath>
#include <cstdint>

#include "geometry/Color.h"
#include "geometry/RawMath.h"

void RGB_to_HSL(float r, float g, float b, float* h, float* s, float* l) {
  *h = 0.0f;
  *s = 0.0f;
  const float v = std::fmax(std::fmax(r, g), b);
  const float m = std::fmin(std::fmin(r, g), b);
  *l = (v + m) * 0.5f;
  if (*l <= 0.0f) return;
  const float d = v - m;
  *s = d;
  if (!(d > 0.0f)) return;
  *s = d / (*l <= 0.5f ? v + m : 2.0f - v - m);
  const float r2 = (v - r) / d;
  const float g2 = (v - g) / d;
  const float b2 = (v - b) / d;
  float hue;
  if (r == v) {
    hue = g == m ? 5.0f + b2 : 1.0f - g2;
  } else if (g == v) {
    hue = b == m ? 1.0f + r2 : 3.0f - b2;
  } else {
    hue = r == m ? 3.0f + g2 : 5.0f - r2;
  }
  *h = hue / 6.0f;
}

void HSL_to_RGB(float h, float s, float l, float* r, float* g, float* b) {
  const float v = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  if (!(v > 0.0f)) {
    *r = *g = *b = 0.0f;
    return;
  }
  const float m = l + l - v;
  const float t = h * 6.0f;
  // The sector, truncated toward zero; one outside 0 .. 6 (or a NaN hue)
  // writes nothing. Tested as a float, since a huge hue has no int value.
  const float sector = std::trunc(t);
  if (!(sector >= 0.0f && sector <= 6.0f)) return;
  const int k = static_cast<int>(sector);
  const float f = t - sector;
  const float w = ((v - m) / v) * v * f;
  const float p = m + w;
  const float q = v - w;
  const float rgb[7][3] = {{v, p, m}, {q, v, m}, {m, v, p}, {m, q, v}, {p, m, v}, {v, m, q}, {v, p, m}};
  *r = rgb[k][0];
  *g = rgb[k][1];
  *b = rgb[k][2];
}

void FPoint3D::HSL2RGB(FPoint3D& out) const {
  const FPoint3D hsl = *this;
  HSL_to_RGB(hsl.x, hsl.y, hsl.z, &out.x, &out.y, &out.z);
}

namespace {

// c * 255 + 0.5 truncated toward zero, unclamped; a value without an
// integer form saturates (NaN gives 0) rather than being undefined.
std::uint32_t PackedChannel(float c) {
  return static_cast<std::uint32_t>(geometry_raw::RawFromFloat(c * 255.0f + 0.5f));
}

}  // namespace

std::uint32_t FPoint3D::ToRGB() const {
  return (PackedChannel(x) << 16) | (PackedChannel(y) << 8) | PackedChannel(z);
}
