// ABitMap fills and bit masks: whole-map and rectangle paints, additions,
// ANDs and ORs with a value of the map's depth.
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "geometry/Point3D.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// The value a pixel of `bytes` bytes takes from a 64-bit argument, in memory
// order: the low 8 or 16 bits natively, the low 32 bits as a pixel, or the
// low and high 32 bits as the two words of a 64-bit pixel.
struct DepthValue {
  std::uint8_t bytes[8] = {};
  int size = 0;
};

DepthValue ValueForDepth(long long value, int bitsPerPixel) {
  DepthValue v;
  const auto u = static_cast<unsigned long long>(value);
  switch (bitsPerPixel) {
    case 8:
      v.bytes[0] = static_cast<std::uint8_t>(u);
      v.size = 1;
      break;
    case 16: {
      const auto sample = static_cast<std::uint16_t>(u);
      std::memcpy(v.bytes, &sample, 2);
      v.size = 2;
      break;
    }
    case 32:
      StorePixel32(v.bytes, static_cast<std::uint32_t>(u));
      v.size = 4;
      break;
    case 64:
      StorePixel32(v.bytes, static_cast<std::uint32_t>(u));
      StorePixel32(v.bytes + 4, static_cast<std::uint32_t>(u >> 32));
      v.size = 8;
      break;
    default:
      break;
  }
  return v;
}

// Applies op(byte, valueByte) to every byte of the uncropped area, the value
// repeating with the pixel. Rows are walked with a word per pixel where the
// pixel is a word, so the loops stay simple enough to run at memory speed.
template <class Op>
void CombineBytes(const ABitMap& map, const DepthValue& value, Op op) {
  const Plane plane = UncroppedPlane(map);
  if (plane.Empty() || value.size != plane.bytes) return;
  const std::int64_t rowBytes = std::int64_t{plane.width} * plane.bytes;
  if (plane.bytes == 4) {
    std::uint32_t word;
    std::memcpy(&word, value.bytes, 4);
    ForEachWord(plane, WholePlane(plane), [&](std::uint32_t w) { return op(w, word); });
    return;
  }
  if (plane.bytes == 8) {
    std::uint64_t word;
    std::memcpy(&word, value.bytes, 8);
    for (int row = 0; row < plane.height; ++row) {
      std::uint8_t* p = plane.At(0, row);
      for (int i = 0; i < plane.width; ++i, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        w = op(w, word);
        std::memcpy(p, &w, 8);
      }
    }
    return;
  }
  for (int row = 0; row < plane.height; ++row) {
    std::uint8_t* p = plane.At(0, row);
    for (std::int64_t i = 0; i < rowBytes; ++i)
      p[i] = static_cast<std::uint8_t>(op(p[i], value.bytes[i % plane.bytes]));
  }
}

}  // namespace

void ABitMap::PaintZero() {
  const Plane plane = UncroppedPlane(*this);
  if (plane.Empty()) return;
  const auto rowBytes = static_cast<std::size_t>(std::int64_t{plane.width} * plane.bytes);
  for (int row = 0; row < plane.height; ++row) std::memset(plane.At(0, row), 0, rowBytes);
}

void ABitMap::Paint(long long value) {
  CombineBytes(*this, ValueForDepth(value, bitsPerPixel), [](auto, auto v) { return v; });
}

void ABitMap::Paint(const FPoint3D& vector) {
  const Plane plane = UncroppedPlane(*this);
  if (plane.Empty()) return;
  if (plane.bytes != 3 * sizeof(float)) {
    Sys_BreakToDebugger();
    return;
  }
  const float xyz[3] = {vector.x, vector.y, vector.z};
  for (int row = 0; row < plane.height; ++row) {
    std::uint8_t* p = plane.At(0, row);
    for (int i = 0; i < plane.width; ++i, p += sizeof xyz) std::memcpy(p, xyz, sizeof xyz);
  }
}

long ABitMap::Paint(unsigned long value, int x, int y, int w, int h) {
  if (bitsPerPixel != 32) Sys_BreakToDebugger();
  const Plane plane = UncroppedPlane(*this);
  if (plane.Empty() || plane.bytes != 4) return 0;
  const Box box = ClipRect(x, y, w, h, plane.width, plane.height);
  if (box.Empty()) return 0;
  const std::uint32_t word = InMemoryOrder(static_cast<std::uint32_t>(value));
  ForEachWord(plane, box, [word](std::uint32_t) { return word; });
  return static_cast<long>(std::int64_t{box.w} * box.h);
}

namespace {

// Adds value to each pixel of box as a number, carries crossing channels.
void AddToPixels(const ABitMap& map, std::uint32_t value, const Box& box) {
  const Plane plane = UncroppedPlane(map);
  for (int row = 0; row < box.h; ++row) {
    std::uint8_t* p = plane.At(box.x, std::int64_t{box.y} + row);
    for (int i = 0; i < box.w; ++i, p += 4) StorePixel32(p, LoadPixel32(p) + value);
  }
}

}  // namespace

void ABitMap::Mask_Add(unsigned long value) {
  if (bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  const Plane plane = UncroppedPlane(*this);
  if (plane.Empty()) return;
  AddToPixels(*this, static_cast<std::uint32_t>(value), WholePlane(plane));
}

void ABitMap::Mask_Add(unsigned long value, int x, int y, int w, int h) {
  // Any depth is accepted by the caller's contract, but only 32-bit pixels
  // can be added to without reaching past the buffer.
  const Plane plane = UncroppedPlane(*this);
  if (plane.Empty() || plane.bytes != 4) return;
  const Box box = ClipRect(x, y, w, h, plane.width, plane.height);
  if (!box.Empty()) AddToPixels(*this, static_cast<std::uint32_t>(value), box);
}

void ABitMap::Mask_And(long long value) {
  CombineBytes(*this, ValueForDepth(value, bitsPerPixel), [](auto p, auto v) { return p & v; });
}

void ABitMap::Mask_Or(long long value) {
  if (bitsPerPixel == 0) Sys_BreakToDebugger();
  CombineBytes(*this, ValueForDepth(value, bitsPerPixel), [](auto p, auto v) { return p | v; });
}
