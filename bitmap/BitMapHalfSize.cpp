// The 2:1 reduction with the 3 x 3 filter 1 2 1 / 2 4 2 / 1 2 1.
//
// The kernel is separable and the sums are exact integers, so each output row
// is made in two steps that give the same bytes as the nine-pixel sum: the
// three source rows are summed 1 2 1 down every column of a short stretch,
// then every second column sum is combined 1 2 1 with its neighbours. Large
// images are filtered in bands of output rows on several threads.
#include <algorithm>
#include <cstdint>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapBands.h"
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

// Outputs made from one stretch of column sums: small enough for the stack.
constexpr std::int64_t kStretch = 256;

// The three source rows of one output row, and the row's width in pixels.
struct SourceRows {
  const std::uint8_t* up;
  const std::uint8_t* mid;
  const std::uint8_t* down;
  std::int64_t width;
};

// sums[b] = up + 2 * mid + down for the bytes b of source columns
// [firstColumn, firstColumn + columns), all four channels.
void SumColumns(const SourceRows& rows, std::int64_t firstColumn, std::int64_t columns, std::uint16_t* sums) {
  const std::uint8_t* up = rows.up + firstColumn * 4;
  const std::uint8_t* mid = rows.mid + firstColumn * 4;
  const std::uint8_t* down = rows.down + firstColumn * 4;
  const std::int64_t bytes = columns * 4;
  for (std::int64_t b = 0; b < bytes; ++b) {
    sums[b] = static_cast<std::uint16_t>(up[b] + 2 * mid[b] + down[b]);
  }
}

// Four 16-bit sums as the lanes of one number, the first in the low bits.
std::uint64_t Lanes(const std::uint16_t* s) {
  return std::uint64_t{s[0]} | std::uint64_t{s[1]} << 16 | std::uint64_t{s[2]} << 32 |
         std::uint64_t{s[3]} << 48;
}

// count outputs (at most kStretch) with source centres x, x + 2, ... of one
// row. The column sums cover the columns x - 1 .. x + 2 * count - 1; a column
// beyond the image's left or right edge repeats the edge column, which is the
// filter's clamping of the left and right neighbours.
void FilterStretch(const SourceRows& rows, std::int64_t x, std::int64_t count, std::uint8_t* out) {
  std::uint16_t sums[(2 * kStretch + 1) * 4];
  const std::int64_t firstColumn = std::max<std::int64_t>(x - 1, 0);
  const std::int64_t lastColumn = std::min(x + 2 * count - 1, rows.width - 1);
  const std::int64_t lead = firstColumn - (x - 1);  // 1 when the left edge is repeated
  SumColumns(rows, firstColumn, lastColumn - firstColumn + 1, sums + lead * 4);
  if (lead == 1) std::copy(sums + 4, sums + 8, sums);
  const std::int64_t filled = lead + lastColumn - firstColumn + 1;
  if (filled == 2 * count) std::copy(sums + (filled - 1) * 4, sums + filled * 4, sums + filled * 4);

  for (std::int64_t k = 0; k < count; ++k, out += 4) {
    const std::uint16_t* s = sums + 8 * k;
    // The four channels side by side in 16-bit lanes: a lane's total is at
    // most 16 * 255, so no lane carries into the next.
    const std::uint64_t total = (Lanes(s) + 2 * Lanes(s + 4) + Lanes(s + 8)) >> 4;
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(total >> 16);
    out[2] = static_cast<std::uint8_t>(total >> 32);
    out[3] = static_cast<std::uint8_t>(total >> 48);
  }
}

// One output row: the outputs first .. last (inclusive) of source row y,
// whose centres are sx + 2i.
void FilterRow(const ABitMap& source, std::int64_t y, std::int64_t sx, std::int64_t first, std::int64_t last,
               std::uint8_t* out) {
  const std::int64_t stride = std::int64_t{source.width} * 4;
  const std::uint8_t* mid = source.pixels + y * stride;
  const SourceRows rows = {y <= 0 ? mid : mid - stride, mid, y >= source.height - 1 ? mid : mid + stride,
                           source.width};
  for (std::int64_t i = first; i <= last; i += kStretch, out += 4 * kStretch) {
    FilterStretch(rows, sx + 2 * i, std::min(kStretch, last - i + 1), out);
  }
}

// A whole filter pass: the w x h outputs from source centres (sx + 2i, sy + 2j)
// into destination places (dx + i, dy + j), clipped to both images.
struct HalfSizePass {
  const ABitMap* source;
  const ABitMap* destination;
  std::int64_t sx, sy, dx, dy;
  OutputRange cols, rows;
};

// The band [first, last) counts rows from the pass's first clipped row.
void FilterBand(void* context, std::int64_t first, std::int64_t last) {
  const HalfSizePass& pass = *static_cast<const HalfSizePass*>(context);
  const std::int64_t destinationStride = std::int64_t{pass.destination->width} * 4;
  for (std::int64_t n = first; n < last; ++n) {
    const std::int64_t j = pass.rows.first + n;
    std::uint8_t* out =
        pass.destination->pixels + (pass.dy + j) * destinationStride + (pass.dx + pass.cols.first) * 4;
    FilterRow(*pass.source, pass.sy + 2 * j, pass.sx, pass.cols.first, pass.cols.last, out);
  }
}

// The filter over the w x h outputs from source centres (sx + 2i, sy + 2j)
// into destination places (dx + i, dy + j). Outputs whose centre falls outside
// the source, or whose place falls outside the destination, are not written.
void HalfSizeFilter(const ABitMap& source, const ABitMap& destination, std::int64_t sx, std::int64_t sy,
                    std::int64_t dx, std::int64_t dy, std::int64_t w, std::int64_t h) {
  HalfSizePass pass = {&source,
                       &destination,
                       sx,
                       sy,
                       dx,
                       dy,
                       ClipOutputs(w, sx, source.width, dx, destination.width),
                       ClipOutputs(h, sy, source.height, dy, destination.height)};
  if (pass.cols.last < pass.cols.first || pass.rows.last < pass.rows.first) return;
  const std::int64_t rows = pass.rows.last - pass.rows.first + 1;
  // Each output row reads two source rows' worth of new bytes.
  const std::int64_t bytesPerRow = (pass.cols.last - pass.cols.first + 1) * 16;
  ABitMap_RunRowBands(rows, bytesPerRow, FilterBand, &pass);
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
