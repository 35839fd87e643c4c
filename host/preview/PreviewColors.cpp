#include "host/preview/PreviewColors.h"

#include "geometry/Color.h"

namespace {

constexpr std::uint32_t kTableSize = 512;
constexpr std::uint32_t kStride = 15;
constexpr std::uint32_t kWhiteEntry = 1;

}  // namespace

std::uint32_t PreviewGroupColor(std::uint32_t index) {
  std::uint32_t entry = static_cast<std::uint32_t>((std::uint64_t{index} * kStride) % kTableSize);
  if (entry == kWhiteEntry) entry = kWhiteEntry + 1;
  const std::uint32_t c = GetGroupColor(static_cast<int>(entry));
  // The table holds red in the low byte; the preview works in 0xRRGGBB.
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
