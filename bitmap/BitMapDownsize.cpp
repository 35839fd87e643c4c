// Exact-size reductions: margins are trimmed first, then evenly spread
// columns or rows are dropped in place. No pixel values are mixed.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bitmap/BitMap.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

// Removes margin lines one at a time, alternately from the first and the
// second side (a side that has none left is passed over), while the size
// exceeds both the stored size and the target. Computed in closed form:
// margins hold no pixels and may be far larger than the buffer.
void TrimMargins(int target, std::int32_t stored, std::int32_t& size, std::int32_t& first,
                 std::int32_t& second) {
  if (target <= 0) return;
  const std::int64_t a = std::max(first, 0);
  const std::int64_t b = std::max(second, 0);
  const std::int64_t k = std::min({std::int64_t{size} - stored, std::int64_t{size} - target, a + b});
  if (k <= 0) return;
  const std::int64_t fromFirst = std::min(a, std::max((k + 1) / 2, k - b));
  first = static_cast<std::int32_t>(first - fromFirst);
  second = static_cast<std::int32_t>(second - (k - fromFirst));
  size = static_cast<std::int32_t>(size - k);
}

// The accumulator walk that picks which of `count` lines (of a full size of
// `full`) survive a reduction to `target`: each kept line adds keepStep, and
// while the sum reaches dropStep the next line is dropped. Single precision,
// as the walk's spacing depends on it. keep(source, output) is called for
// the first `target` kept lines; returns how many were kept.
template <class Keep>
int WalkKeptLines(int full, int target, int count, Keep&& keep) {
  const float keepStep = static_cast<float>(full) / static_cast<float>(target);
  const float dropStep = static_cast<float>(full) / static_cast<float>(full - target);
  float s = 0.0f;
  int n = 0;
  int drops = full - target;
  for (int c = 0, left = count; left > 0; ++c, --left, s += keepStep) {
    if (n < target) keep(c, n++);
    while (drops > 0 && s >= dropStep) {
      ++c;
      --left;
      s -= dropStep;
      --drops;
    }
  }
  return n;
}

}  // namespace

namespace {

// Moves one 32-bit pixel to a slot at or before its own (never overlapping
// partly, since slots are whole pixels).
void MovePixel(std::uint8_t* to, const std::uint8_t* from) {
  if (to != from) std::memcpy(to, from, 4);
}

}  // namespace

void ABitMap::DownsizeWidth(int target) {
  TrimMargins(target, bufferWidth, width, leftMargin, rightMargin);
  if (pixels == nullptr || target <= 0 || target >= width || bitsPerPixel != 32) return;
  if (leftMargin != 0 || rightMargin != 0) Sys_BreakToDebugger();
  // Rows are compacted to `target` pixels inside the buffer; that is only
  // safe when the buffer really holds `width` columns.
  if (width != bufferWidth) {
    Sys_BreakToDebugger();
    return;
  }
  // Every row keeps the same columns: the walk runs once into a list of
  // `target` column numbers, which costs a row's worth of bytes. Without
  // that memory each row repeats the walk.
  const int listBytes = static_cast<int>(std::int64_t{target} * 4);
  auto* kept = static_cast<std::int32_t*>(MY_MEM_MALLOC(listBytes, "DownsizeWidth"));
  if (kept != nullptr) WalkKeptLines(width, target, bufferWidth, [&](int c, int n) { kept[n] = c; });
  for (std::int64_t row = 0; row < bufferHeight; ++row) {
    // Output row `row` starts at or before input row `row` and never
    // overtakes it, so the compaction is done in place.
    const std::uint8_t* in = pixels + std::int64_t{row} * bufferWidth * 4;
    std::uint8_t* out = pixels + std::int64_t{row} * target * 4;
    if (kept != nullptr) {
      for (int n = 0; n < target; ++n) MovePixel(out + std::int64_t{n} * 4, in + std::int64_t{kept[n]} * 4);
    } else {
      WalkKeptLines(width, target, bufferWidth,
                    [&](int c, int n) { MovePixel(out + std::int64_t{n} * 4, in + std::int64_t{c} * 4); });
    }
  }
  MY_MEM_FREE(kept);
  bufferWidth = width = target;
}

void ABitMap::DownsizeHeight(int target) {
  TrimMargins(target, bufferHeight, height, topMargin, bottomMargin);
  if (pixels == nullptr || target <= 0 || target >= height) return;
  if (height != bufferHeight) {
    Sys_BreakToDebugger();
    return;
  }
  const std::int64_t rowBytes = RowBytes();
  const int kept = WalkKeptLines(height, target, bufferHeight, [&](int c, int n) {
    if (c != n)
      std::memmove(pixels + n * rowBytes, pixels + c * rowBytes, static_cast<std::size_t>(rowBytes));
  });
  if (kept < target) Sys_BreakToDebugger();
  bufferHeight = height = target;
}
