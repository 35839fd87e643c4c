// The 2:1 reduction with the 3 x 3 filter 1 2 1 / 2 4 2 / 1 2 1.
#include <algorithm>
#include <cstdint>

#include "bitmap/BitMap.h"
#include "system/SysHooks.h"

namespace {

bool IsUncropped32(const ABitMap& map) {
  return map.pixels != nullptr && map.bitsPerPixel == 32 && map.width == map.bufferWidth &&
         map.height == map.bufferHeight && map.width >= 0 && map.height >= 0;
}

std::int64_t FloorDiv2(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The outputs k = 0 .. count-1 whose source centre base + 2k lies in
// [0, sourceSize) and whose target place + k lies in [0, targetSize).
struct OutputRange {
  std::int64_t first;
  std::int64_t last;  // inclusive; last < first when none qualifies
};

OutputRange ClipOutputs(std::int64_t count, std::int64_t base, std::int64_t sourceSize, std::int64_t place,
                        std::int64_t targetSize) {
  const std::int64_t first = std::max({std::int64_t{0}, -FloorDiv2(base), -place});
  const std::int64_t last = std::min({count - 1, FloorDiv2(sourceSize - 1 - base), targetSize - 1 - place});
  return {first, last};
}

// One output pixel from the nine source pixels around the centre. Rows are
// the three source rows, columns the byte offsets of the three columns.
void FilterPixel(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                 std::int64_t left, std::int64_t centre, std::int64_t right, std::uint8_t* out) {
  out[0] = 0;
  for (int c = 1; c <= 3; ++c) {
    const unsigned sum = 4u * mid[centre + c] +
                         2u * (up[centre + c] + down[centre + c] + mid[left + c] + mid[right + c]) +
                         up[left + c] + up[right + c] + down[left + c] + down[right + c];
    out[c] = static_cast<std::uint8_t>(sum >> 4);
  }
}

// The filter over the w x h outputs from source centres (sx + 2i, sy + 2j)
// into destination places (dx + i, dy + j). Outputs whose centre falls outside
// the source, or whose place falls outside the destination, are not written.
void HalfSizeFilter(const ABitMap& source, const ABitMap& destination, std::int64_t sx, std::int64_t sy,
                    std::int64_t dx, std::int64_t dy, std::int64_t w, std::int64_t h) {
  const std::int64_t sw = source.width;
  const std::int64_t sh = source.height;
  const OutputRange cols = ClipOutputs(w, sx, sw, dx, destination.width);
  const OutputRange rows = ClipOutputs(h, sy, sh, dy, destination.height);
  const std::int64_t sourceStride = sw * 4;
  const std::int64_t destinationStride = std::int64_t{destination.width} * 4;

  for (std::int64_t j = rows.first; j <= rows.last; ++j) {
    const std::int64_t y = sy + 2 * j;
    const std::uint8_t* mid = source.pixels + y * sourceStride;
    const std::uint8_t* up = y <= 0 ? mid : mid - sourceStride;
    const std::uint8_t* down = y >= sh - 1 ? mid : mid + sourceStride;
    std::uint8_t* out = destination.pixels + (dy + j) * destinationStride + (dx + cols.first) * 4;
    for (std::int64_t i = cols.first; i <= cols.last; ++i, out += 4) {
      const std::int64_t x = sx + 2 * i;
      const std::int64_t centre = x * 4;
      const std::int64_t left = x <= 0 ? centre : centre - 4;
      const std::int64_t right = x >= sw - 1 ? centre : centre + 4;
      FilterPixel(up, mid, down, left, centre, right, out);
    }
  }
}

}  // namespace

void ABitMap_BltRGBAHalfSizentialisedQubic(const ABitMap* source, const ABitMap* destination,
                                           const ARect* sourceRect, const ARect* destinationRect) {
  if (source == nullptr || destination == nullptr || sourceRect == nullptr || destinationRect == nullptr)
    return;
  const std::int64_t w = destinationRect->Width();
  const std::int64_t h = destinationRect->Height();
  if (w <= 0 || h <= 0) return;
  if (!IsUncropped32(*source) || !IsUncropped32(*destination)) {
    Sys_BreakToDebugger();
    return;
  }
  // Only the corners and the destination's size are used.
  HalfSizeFilter(*source, *destination, sourceRect->left.IntegerPart(), sourceRect->top.IntegerPart(),
                 destinationRect->left.IntegerPart(), destinationRect->top.IntegerPart(), w, h);
}

int ABitMap::CreateHalfSizeBitMap(ABitMap& destination) const {
  if (pixels == nullptr || width < 2 || height < 2) return -1;
  // The filter reads whole 32-bit rows of width pixels; a cropped or other
  // depth source would be read past its buffer.
  if (!IsUncropped32(*this) || &destination == this) return -1;
  destination.Free();
  if (destination.Allocate(width / 2, height / 2, 32) == nullptr) return -1;
  destination.leftMargin = destination.rightMargin = 0;
  destination.topMargin = destination.bottomMargin = 0;

  // The same pass as the rectangle form with rectangles (0, 0, width, height)
  // and (0, 0, width / 2, height / 2), called with the sizes themselves: a
  // side of 32768 or more has no 16.16 form.
  HalfSizeFilter(*this, destination, 0, 0, 0, 0, destination.width, destination.height);
  return 0;
}
