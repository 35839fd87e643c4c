// ABitMap darkening and blends of 32-bit maps in fixed fractions of each
// channel (v/2^k: channels 1-3 divided by 2^k, channel 0 cleared).
//
// The fraction sums chosen here never carry from one channel into the next,
// so they are computed on pixels in memory order; DarkenAndAdd adds an
// arbitrary value, whose carries run through the pixel as a number.
#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// The uncropped area of a 32-bit map, or an empty one (with a consistency
// break for another depth).
Plane Plane32(const ABitMap& map) {
  if (map.bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return Plane{};
  }
  return UncroppedPlane(map);
}

Box ClippedBox(const Plane& plane, int x, int y, int w, int h) {
  return plane.Empty() ? Box{} : ClipRect(x, y, w, h, plane.width, plane.height);
}

// this[i] = fn(this[i], other[i]) over the area both maps have.
template <class Fn>
void BlendWith(const ABitMap& self, const ABitMap& other, Fn fn) {
  const Plane a = Plane32(self);
  const Plane b = Plane32(other);
  if (a.Empty() || b.Empty()) return;
  const int w = std::min(a.width, b.width);
  const int h = std::min(a.height, b.height);
  for (int row = 0; row < h; ++row) {
    std::uint8_t* p = a.At(0, row);
    const std::uint8_t* q = b.At(0, row);
    for (int i = 0; i < w; ++i, p += 4, q += 4) StoreWord(p, fn(LoadWord(p), LoadWord(q)));
  }
}

std::uint32_t Half(std::uint32_t v) { return Fraction<1>(v); }
std::uint32_t ThreeQuarters(std::uint32_t v) { return v - Fraction<2>(v); }

}  // namespace

void ABitMap::Darken() {
  const Plane plane = Plane32(*this);
  if (!plane.Empty()) ForEachWord(plane, WholePlane(plane), Half);
}

void ABitMap::Darken(int x, int y, int w, int h) {
  const Plane plane = Plane32(*this);
  const Box box = ClippedBox(plane, x, y, w, h);
  if (!box.Empty()) ForEachWord(plane, box, Half);
}

void ABitMap::DarkenQtr(int x, int y, int w, int h) {
  const Plane plane = Plane32(*this);
  const Box box = ClippedBox(plane, x, y, w, h);
  if (!box.Empty()) ForEachWord(plane, box, ThreeQuarters);
}

void ABitMap::DarkenAndAdd(unsigned long add, int x, int y, int w, int h, unsigned long keep) {
  const Plane plane = Plane32(*this);
  const Box box = ClippedBox(plane, x, y, w, h);
  if (box.Empty()) return;
  const auto addend = static_cast<std::uint32_t>(add);
  const auto kept = static_cast<std::uint32_t>(keep);
  for (int row = 0; row < box.h; ++row) {
    std::uint8_t* p = plane.At(box.x, std::int64_t{box.y} + row);
    for (int i = 0; i < box.w; ++i, p += 4) {
      const std::uint32_t v = LoadPixel32(p);
      if (v != kept) StorePixel32(p, v + addend - ((v >> 2) & 0x3F3F3Fu));
    }
  }
}

void ABitMap::Switch(unsigned long from, unsigned long to, int x, int y, int w, int h) {
  const Plane plane = Plane32(*this);
  if (plane.Empty()) return;
  // 0 stands for the whole width or height, as the map states it.
  const Box box = ClipRect(x, y, w != 0 ? w : width, h != 0 ? h : height, plane.width, plane.height);
  if (box.Empty()) return;
  const std::uint32_t f = InMemoryOrder(static_cast<std::uint32_t>(from));
  const std::uint32_t t = InMemoryOrder(static_cast<std::uint32_t>(to));
  ForEachWord(plane, box, [f, t](std::uint32_t v) { return v == f ? t : v; });
}

void ABitMap::BlendQtrIntensiy(const ABitMap& other) {
  BlendWith(*this, other,
            [](std::uint32_t p, std::uint32_t o) { return p - Fraction<2>(p) + Fraction<2>(o); });
}

void ABitMap::Blend3QtrIntensiy(const ABitMap& other) {
  BlendWith(*this, other,
            [](std::uint32_t p, std::uint32_t o) { return Fraction<4>(p) + o - Fraction<4>(o); });
}
