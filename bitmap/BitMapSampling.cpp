// ABitMap sampling between pixel centres at 16.16 coordinates: clamped and
// wrapping bilinear lookups of height values, a 3 x 3 smoothed form, and
// vectors decoded from 32- and 64-bit colour maps.
#include <algorithm>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "geometry/Point3D.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// f x d for a 16-bit fraction f: the 64-bit product shifted right by 16
// with the sign (toward minus infinity).
inline std::int64_t Times(std::int64_t f, std::int64_t d) { return (f * d) >> 16; }

// The bilinear step on four samples with fractions fx, fy.
inline std::int64_t Bilinear(std::int64_t tl, std::int64_t tr, std::int64_t bl, std::int64_t br, std::int64_t fx,
                             std::int64_t fy) {
  const std::int64_t left = tl + Times(fy, bl - tl);
  const std::int64_t right = tr + Times(fy, br - tr);
  return left + Times(fx, right - left);
}

// The bilinear step of 8-bit samples in units of 1/256 of a sample.
inline std::int64_t Bilinear8(std::int64_t tl, std::int64_t tr, std::int64_t bl, std::int64_t br, std::int64_t fx,
                              std::int64_t fy) {
  const std::int64_t left = 256 * tl + (((bl - tl) * fy) >> 8);
  const std::int64_t right = 256 * tr + (((br - tr) * fy) >> 8);
  return left + Times(fx, right - left);
}

// Coordinates are the low 32 bits of the argument, as the 16.16 type holds.
inline std::int64_t Coordinate(long v) { return static_cast<std::int32_t>(v); }

// An integer part wrapped into 0 .. n - 1.
inline int Wrap(std::int64_t i, int n) {
  if (i >= 0 && i < n) return static_cast<int>(i);
  if (i < 0 && i >= -n) return static_cast<int>(i + n);  // one period out, the common case
  const std::int64_t m = i % n;
  return static_cast<int>(m < 0 ? m + n : m);
}

// The cell of a wrapping lookup: columns x0, x1 = the next one (the first
// after the last), rows likewise, and the fractions.
struct Cell {
  int x0, x1, y0, y1;
  std::int64_t fx, fy;
};

inline Cell WrapCell(std::int64_t x, std::int64_t y, int w, int h) {
  Cell c;
  c.x0 = Wrap(x >> 16, w);
  c.y0 = Wrap(y >> 16, h);
  c.x1 = c.x0 + 1 > w - 1 ? 0 : c.x0 + 1;
  c.y1 = c.y0 + 1 > h - 1 ? 0 : c.y0 + 1;
  c.fx = x & 0xFFFF;
  c.fy = y & 0xFFFF;
  return c;
}

// The area of a sampling lookup when the map has the depth it needs.
Plane SamplePlane(const ABitMap& map, int bitsPerPixel) {
  if (map.bitsPerPixel != bitsPerPixel) return Plane{};
  return UncroppedPlane(map);
}

// Readers of one sample of a plane at (column, row).
struct Sample8 {
  static std::int64_t Read(const std::uint8_t* at) { return *at; }
  static std::int64_t At(const Plane& p, int x, int y) { return Read(p.At(x, y)); }
};
struct Sample16 {
  static std::int64_t Read(const std::uint8_t* at) {
    std::uint16_t s;
    std::memcpy(&s, at, 2);
    return s;
  }
  static std::int64_t At(const Plane& p, int x, int y) { return Read(p.At(x, y)); }
};

template <class Sample>
std::int64_t WrapLookup(const Plane& p, std::int64_t x, std::int64_t y, bool eightBit) {
  const Cell c = WrapCell(x, y, p.width, p.height);
  const std::int64_t tl = Sample::At(p, c.x0, c.y0), tr = Sample::At(p, c.x1, c.y0);
  const std::int64_t bl = Sample::At(p, c.x0, c.y1), br = Sample::At(p, c.x1, c.y1);
  return eightBit ? Bilinear8(tl, tr, bl, br, c.fx, c.fy) : Bilinear(tl, tr, bl, br, c.fx, c.fy);
}

// Four consecutive wrapped indices from i - 1 on; inside the map they are
// plain, so the usual case costs no wrapping.
inline void FourFrom(std::int64_t i, int n, int (&out)[4]) {
  if (i >= 1 && i + 2 < n) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<int>(i - 1 + k);
    return;
  }
  for (int k = 0; k < 4; ++k) out[k] = Wrap(i - 1 + k, n);
}

// The single-point lookup at (x, y) and its eight neighbours one pixel away,
// weighted 1 2 1 / 2 4 2 / 1 2 1 and shifted right by 4. The nine cells
// share their fractions and a 4 x 4 block of samples, read once; each
// column step (the left or right side of a cell) is shared by the two cells
// beside it, so every value is the single-point form's exactly.
template <class Sample>
std::int64_t NineSamples(const Plane& p, std::int64_t x, std::int64_t y, bool eightBit) {
  const std::int64_t fx = x & 0xFFFF;
  const std::int64_t fy = y & 0xFFFF;
  int cols[4];
  int rows[4];
  FourFrom(x >> 16, p.width, cols);
  FourFrom(y >> 16, p.height, rows);
  const std::uint8_t* row[4] = {p.At(0, rows[0]), p.At(0, rows[1]), p.At(0, rows[2]), p.At(0, rows[3])};
  // side[j][i]: the column step of column i between rows j and j + 1.
  std::int64_t side[3][4];
  for (int i = 0; i < 4; ++i) {
    const std::int64_t offset = std::int64_t{cols[i]} * p.bytes;
    std::int64_t s[4];
    for (int j = 0; j < 4; ++j) s[j] = Sample::Read(row[j] + offset);
    for (int j = 0; j < 3; ++j) {
      const std::int64_t d = s[j + 1] - s[j];
      side[j][i] = eightBit ? 256 * s[j] + ((d * fy) >> 8) : s[j] + Times(fy, d);
    }
  }
  std::int64_t cell[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) cell[j][i] = side[j][i] + Times(fx, side[j][i + 1] - side[j][i]);
  }
  const std::int64_t sum = 4 * cell[1][1] + 2 * (cell[0][1] + cell[2][1] + cell[1][0] + cell[1][2]) +
                           (cell[0][0] + cell[0][2] + cell[2][0] + cell[2][2]);
  return sum >> 4;
}

// Column (or row) and fraction of the clamped lookup over n pixels; a map
// one pixel across reads that pixel only.
inline void ClampAxis(std::int64_t v, int n, int& i0, int& i1, std::int64_t& f) {
  if (v < 0) {
    i0 = 0;
    f = 0;
  } else if (v < (std::int64_t{n} - 1) * 65536 - 1) {
    i0 = static_cast<int>(v >> 16);
    f = v & 0xFFFF;
  } else {
    i0 = std::max(0, n - 2);
    f = 65535;
  }
  i1 = std::min(i0 + 1, n - 1);
}

std::int64_t Value32(const Plane& p, int x, int y) { return static_cast<std::int32_t>(LoadPixel32(p.At(x, y))); }

// The two words of a 64-bit pixel.
struct Words {
  std::uint32_t first;
  std::uint32_t second;
};

Words Words64(const Plane& p, int x, int y) {
  const std::uint8_t* at = p.At(x, y);
  return Words{LoadPixel32(at), LoadPixel32(at + 4)};
}

APoint3D Vector(std::int64_t x, std::int64_t y, std::int64_t z) {
  APoint3D v;
  v.x = AVar::FromRaw(static_cast<std::int32_t>(x));
  v.y = AVar::FromRaw(static_cast<std::int32_t>(y));
  v.z = AVar::FromRaw(static_cast<std::int32_t>(z));
  return v;
}

APoint3D ZeroVector() { return Vector(0, 0, 0); }

// Bilinear steps of three components taken from the four corner pixels by
// component(pixel, k), k = 0, 1, 2.
template <class Pixel, class Component>
APoint3D BilinearVector(const Pixel (&q)[4], const Cell& c, Component component) {
  std::int64_t out[3];
  for (int k = 0; k < 3; ++k) {
    out[k] = Bilinear(component(q[0], k), component(q[1], k), component(q[2], k), component(q[3], k), c.fx, c.fy);
  }
  return Vector(out[0], out[1], out[2]);
}

// The three 16-bit fractions of a 64-bit pixel: x the high half of the
// first word, y the low and z the high half of the second.
std::int64_t Fraction64(const Words& w, int k) {
  if (k == 0) return w.first >> 16;
  if (k == 1) return w.second & 0xFFFF;
  return w.second >> 16;
}

}  // namespace

long ABitMap::InterpolateZData_Safe(long x, long y) const {
  const Plane p = SamplePlane(*this, 32);
  if (p.Empty()) return 0;
  int x0, x1, y0, y1;
  std::int64_t fx, fy;
  ClampAxis(Coordinate(x), p.width, x0, x1, fx);
  ClampAxis(Coordinate(y), p.height, y0, y1, fy);
  const std::int64_t tl = Value32(p, x0, y0), tr = Value32(p, x1, y0);
  const std::int64_t bl = Value32(p, x0, y1), br = Value32(p, x1, y1);
  return static_cast<long>(tl + Times(fy, bl - tl) + Times(fx, tr - tl) + Times((fx * fy) >> 16, tl + br - tr - bl));
}

long ABitMap::InterpolateZData_FromAlpha16_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 16);
  return p.Empty() ? 0 : static_cast<long>(WrapLookup<Sample16>(p, Coordinate(x), Coordinate(y), false));
}

long ABitMap::InterpolateZData_FromAlpha8_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 8);
  return p.Empty() ? 0 : static_cast<long>(WrapLookup<Sample8>(p, Coordinate(x), Coordinate(y), true));
}

long ABitMap::InterpolateZData_9Samples_FromAlpha8_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 8);
  return p.Empty() ? 0 : static_cast<long>(NineSamples<Sample8>(p, Coordinate(x), Coordinate(y), true));
}

long ABitMap::InterpolateZData_9Samples_FromAlpha16_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 16);
  return p.Empty() ? 0 : static_cast<long>(NineSamples<Sample16>(p, Coordinate(x), Coordinate(y), false));
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB_Wrap(long x, long y) const {
  if (bitsPerPixel != 32) Sys_BreakToDebugger();
  const Plane p = SamplePlane(*this, 32);
  if (p.Empty()) return ZeroVector();
  const Cell c = WrapCell(Coordinate(x), Coordinate(y), p.width, p.height);
  const std::uint32_t q[4] = {LoadPixel32(p.At(c.x0, c.y0)), LoadPixel32(p.At(c.x1, c.y0)),
                              LoadPixel32(p.At(c.x0, c.y1)), LoadPixel32(p.At(c.x1, c.y1))};
  // x from channel 2, y from channel 1, z from channel 0, each c * 256.
  return BilinearVector(q, c, [](std::uint32_t v, int k) -> std::int64_t {
    static constexpr int kShift[3] = {8, 16, 24};
    return std::int64_t{(v >> kShift[k]) & 0xFF} * 256;
  });
}

APoint3D ABitMap::InterpolateNormal_FromMRGB64_Wrap(long x, long y) const {
  const Plane p = SamplePlane(*this, 64);
  if (p.Empty()) return ZeroVector();
  const Cell c = WrapCell(Coordinate(x), Coordinate(y), p.width, p.height);
  const Words q[4] = {Words64(p, c.x0, c.y0), Words64(p, c.x1, c.y0), Words64(p, c.x0, c.y1),
                      Words64(p, c.x1, c.y1)};
  const APoint3D v = BilinearVector(q, c, Fraction64);
  return Vector(2 * std::int64_t{v.x.raw} - 65536, 2 * std::int64_t{v.y.raw} - 65536,
                2 * std::int64_t{v.z.raw} - 65536);
}

APoint3D ABitMap::InterpolateAPoint3D_FromMRGB64_Wrap(long x, long y) const {
  if (bitsPerPixel != 64) Sys_BreakToDebugger();
  const Plane p = SamplePlane(*this, 64);
  if (p.Empty()) return ZeroVector();
  const Words w = Words64(p, Wrap(Coordinate(x) >> 16, p.width), Wrap(Coordinate(y) >> 16, p.height));
  return Vector(Fraction64(w, 0), Fraction64(w, 1), Fraction64(w, 2));
}
