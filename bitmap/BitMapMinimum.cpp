// ABitMap minimum searches over maps of signed 32-bit values, over every
// stored pixel or only where a colour map marks a place.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/BitMap.h"
#include "bitmap/BitMapCpu.h"
#include "bitmap/BitMapPlane.h"
#include "bitmap/Pixel32.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

std::int32_t ValueAt(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadPixel32(p)); }

#if defined(__SSE2__)
// Four stored pixels as signed numbers: the bytes of each lane reversed.
inline __m128i Values4(const std::uint8_t* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

inline __m128i Min4(__m128i a, __m128i b) {
  const __m128i greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}
#endif

// The smallest of least and n values from p on.
std::int32_t RowMinimum(const std::uint8_t* p, int n, std::int32_t least) {
  int i = 0;
#if defined(__SSE2__)
  if (HasSse2()) {
    __m128i lanes[2] = {_mm_set1_epi32(least), _mm_set1_epi32(least)};
    for (; i + 8 <= n; i += 8, p += 32) {
      lanes[0] = Min4(lanes[0], Values4(p));
      lanes[1] = Min4(lanes[1], Values4(p + 16));
    }
    std::int32_t out[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Min4(lanes[0], lanes[1]));
    least = std::min({out[0], out[1], out[2], out[3]});
  }
#endif
  for (; i < n; ++i, p += 4) least = std::min(least, ValueAt(p));
  return least;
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
