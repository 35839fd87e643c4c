// ABitMap minimum searches over maps of signed 32-bit values, over every
// stored pixel or only where a colour map marks a place.
#include <algorithm>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

std::int32_t ValueAt(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadPixel32(p)); }

// The smallest of n values from p on, blocks of them reduced by a loop with
// no dependence between lanes.
std::int32_t RowMinimum(const std::uint8_t* p, int n, std::int32_t least) {
  std::int32_t lanes[4] = {least, least, least, least};
  int i = 0;
  for (; i + 4 <= n; i += 4, p += 16) {
    for (int k = 0; k < 4; ++k) lanes[k] = std::min(lanes[k], ValueAt(p + 4 * k));
  }
  for (; i < n; ++i, p += 4) lanes[0] = std::min(lanes[0], ValueAt(p));
  return std::min({lanes[0], lanes[1], lanes[2], lanes[3]});
}

// The uncropped 32-bit value map of a colour-map search, or an empty plane.
Plane ValuePlane(const ABitMap& map) {
  if (map.bitsPerPixel != 32 || map.leftMargin != 0 || map.rightMargin != 0 || map.topMargin != 0 ||
      map.bottomMargin != 0) {
    return Plane{};
  }
  return UncroppedPlane(map);
}

// Calls fn(value, fullX, fullY, colourPixel) for every stored pixel of colour
// whose channel 0 is not 0 and whose place lies inside values.
template <class Fn>
void ForEachMarkedPlace(const Plane& values, const ABitMap& colour, Fn fn) {
  const Plane c = StoredPlane(colour);
  if (values.Empty() || c.Empty() || colour.bitsPerPixel != 32) return;
  for (int row = 0; row < c.height; ++row) {
    const std::int64_t y = std::int64_t{colour.topMargin} + row;
    if (y < 0 || y >= values.height) continue;
    const std::uint8_t* p = c.At(0, row);
    for (int i = 0; i < c.width; ++i, p += 4) {
      const std::int64_t x = std::int64_t{colour.leftMargin} + i;
      if (p[0] == 0 || x < 0 || x >= values.width) continue;
      fn(ValueAt(values.At(x, y)), static_cast<int>(x), static_cast<int>(y), p);
    }
  }
}

}  // namespace

long ABitMap::MinValue32(long start) {
  if (bitsPerPixel != 32) return start;
  const Plane plane = StoredPlane(*this);
  if (plane.Empty()) return start;
  std::int32_t least = INT32_MAX;
  for (int row = 0; row < plane.height; ++row) least = RowMinimum(plane.At(0, row), plane.width, least);
  return std::min<long>(start, least);
}

long ABitMap::FullMinValue32ColorMap(long start, ABitMap& colour, ABitMap* mask, unsigned char minMask) {
  long least = start;
  ForEachMarkedPlace(ValuePlane(*this), colour, [&](std::int32_t v, int x, int y, const std::uint8_t*) {
    if (mask == nullptr || mask->ReadValue8(x, y) >= minMask) least = std::min<long>(least, v);
  });
  return least;
}

long ABitMap::FullMinValue32ColorMapDiffers(long start, ABitMap& colour, ABitMap& other) {
  if (other.bitsPerPixel != 32) return start;
  const Plane o = ValuePlane(other);
  if (o.Empty() || colour.pixels == nullptr) return start;
  long least = start;
  ForEachMarkedPlace(ValuePlane(*this), colour, [&](std::int32_t v, int x, int y, const std::uint8_t* p) {
    if (x >= o.width || y >= o.height) return;
    if (((LoadPixel32(p) ^ LoadPixel32(o.At(x, y))) & 0x00FFFFFFu) != 0) least = std::min<long>(least, v);
  });
  return least;
}
