// ABitMap crops and flips: vertical flip, removal of a stored area that
// reaches past the image, and the transparent side columns of RGBA maps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

using namespace kvlpixels;

namespace {

// Swaps two rows through a fixed stack buffer, so no row length needs an allocation: 10000 bytes
// go as 4096, 4096 and 1808. The rows must not overlap, since memcpy is used.
void SwapRows(std::uint8_t* a, std::uint8_t* b, std::int64_t bytes) {
  std::uint8_t chunk[4096];
  while (bytes > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(bytes, sizeof chunk));
    std::memcpy(chunk, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, chunk, n);
    a += n;
    b += n;
    bytes -= static_cast<std::int64_t>(n);
  }
}

// Alpha is the first byte of a pixel in memory; any nonzero value counts as visible.
bool HasAlpha(const std::uint8_t* pixel) { return pixel[0] != 0; }

}  // namespace

void ABitMap::FlipVert() {
  if (bitsPerPixel != 32 && bitsPerPixel != 64) {
    Sys_BreakToDebugger();
    return;
  }
  const Plane plane = UncroppedPlane(*this);
  if (plane.Empty()) return;
  const std::int64_t rowBytes = std::int64_t{plane.width} * plane.bytes;
  for (int k = 0; k < plane.height / 2; ++k)
    SwapRows(plane.At(0, k), plane.At(0, plane.height - 1 - k), rowBytes);
}

ABitMap& ABitMap::CropOversized() {
  // Negated in 64 bits: a margin of INT_MIN drops 2^31 rows or columns.
  const std::int64_t dropTop = std::max<std::int64_t>(0, -std::int64_t{topMargin});
  const std::int64_t dropBottom = std::max<std::int64_t>(0, -std::int64_t{bottomMargin});
  const std::int64_t dropLeft = std::max<std::int64_t>(0, -std::int64_t{leftMargin});
  const std::int64_t dropRight = std::max<std::int64_t>(0, -std::int64_t{rightMargin});
  if (dropTop == 0 && dropBottom == 0 && dropLeft == 0 && dropRight == 0) return *this;

  const int oldWidth = std::max(0, bufferWidth);
  const int keptWidth =
      static_cast<int>(std::max<std::int64_t>(0, std::int64_t{oldWidth} - dropLeft - dropRight));
  const int keptHeight = static_cast<int>(
      std::max<std::int64_t>(0, std::int64_t{std::max(0, bufferHeight)} - dropTop - dropBottom));
  const std::int64_t bytes = std::max(0, bitsPerPixel / 8);
  if (pixels != nullptr) {
    // Each kept row moves to an earlier place (or stays), so compacting from
    // the first row on never overwrites a row still to be read.
    for (std::int64_t row = 0; row < keptHeight; ++row) {
      const std::uint8_t* from = pixels + ((row + dropTop) * oldWidth + dropLeft) * bytes;
      std::memmove(pixels + row * keptWidth * bytes, from, static_cast<std::size_t>(keptWidth * bytes));
    }
  }
  bufferWidth = keptWidth;
  bufferHeight = keptHeight;
  topMargin = std::max(0, topMargin);
  bottomMargin = std::max(0, bottomMargin);
  leftMargin = std::max(0, leftMargin);
  rightMargin = std::max(0, rightMargin);
  return *this;
}

// Counts the stored columns on the left that are transparent in every row. Each row is searched
// only up to the best column so far, and a wholly transparent map gives its full stored width.
int ABitMap::GetLeftCropRGBA() {
  const Plane plane = StoredPlane(*this);
  if (bitsPerPixel != 32 || plane.Empty()) return 0;
  int left = plane.width;
  for (int row = 0; row < plane.height && left > 0; ++row) {
    const std::uint8_t* p = plane.At(0, row);
    for (int c = 0; c < left; ++c) {
      if (HasAlpha(p + std::int64_t{c} * 4)) {
        left = c;
        break;
      }
    }
  }
  return left;
}

int ABitMap::GetRightCropRGBA() {
  const Plane plane = StoredPlane(*this);
  if (bitsPerPixel != 32 || plane.Empty()) return 0;
  // Column 0 stands for "none found" as well, so an empty map reports
  // bufferWidth - 1 trailing columns.
  int last = 0;
  for (int row = 0; row < plane.height && last < plane.width - 1; ++row) {
    const std::uint8_t* p = plane.At(0, row);
    for (int c = plane.width - 1; c > last; --c) {
      if (HasAlpha(p + std::int64_t{c} * 4)) {
        last = c;
        break;
      }
    }
  }
  return plane.width - 1 - last;
}

namespace {

// width * percent / 100 in single precision, truncated; a negative or NaN
// share keeps no column, a huge one every column.
int KeptColumns(int width, float percent) {
  // For example, width 200 at 2.5 percent keeps 5 columns.
  const float k = static_cast<float>(width) * percent / 100.0f;
  // Written as a negated test because every comparison with NaN is false.
  if (!(k > 0.0f)) return 0;
  // This is the largest float below 2^31; converting anything bigger to int would be undefined.
  if (k >= 2147483520.0f) return 2147483520;
  return static_cast<int>(k);
}

}  // namespace

void ABitMap::CropRGBASides(float percent) {
  const int keep = KeptColumns(width, percent);
  if (leftMargin != 0 || rightMargin != 0) {
    // On a map whose margins do not add up to its width, the width shortened
    // by both cuts may leave the int range; such a map is left as it is.
    const std::int64_t cutLeft = std::max<std::int64_t>(0, std::int64_t{leftMargin} - keep);
    const std::int64_t cutRight = std::max<std::int64_t>(0, std::int64_t{rightMargin} - keep);
    const std::int64_t newWidth = std::int64_t{width} - cutLeft - cutRight;
    if (newWidth < INT32_MIN) {
      Sys_BreakToDebugger();
      return;
    }
    width = static_cast<int>(newWidth);
    if (cutLeft > 0) leftMargin = keep;
    if (cutRight > 0) rightMargin = keep;
    return;
  }
  if (width != bufferWidth) Sys_BreakToDebugger();
  const int cutLeft = std::max(0, GetLeftCropRGBA() - keep);
  const int cutRight = std::max(0, GetRightCropRGBA() - keep);
  if (cutLeft == 0 && cutRight == 0) return;
  const std::int64_t newWidth = std::int64_t{bufferWidth} - cutLeft - cutRight;
  if (newWidth <= 0 || pixels == nullptr || bufferHeight <= 0) return;

  const std::int64_t rowBytes = newWidth * 4;
  const std::int64_t total = rowBytes * bufferHeight;
  if (total > INT32_MAX) return;
  auto* cut = static_cast<std::uint8_t*>(MY_MEM_MALLOC(static_cast<int>(total), "ABitMap::CropRGBASides"));
  if (cut == nullptr) return;
  const std::int64_t oldRowBytes = std::int64_t{bufferWidth} * 4;
  for (std::int64_t row = 0; row < bufferHeight; ++row) {
    std::memcpy(cut + row * rowBytes, pixels + row * oldRowBytes + std::int64_t{cutLeft} * 4,
                static_cast<std::size_t>(rowBytes));
  }
  MY_MEM_FREE(pixels);
  pixels = cut;
  width = bufferWidth = static_cast<int>(newWidth);
}
