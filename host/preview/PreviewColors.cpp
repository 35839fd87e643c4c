#include "host/preview/PreviewColors.h"

#include "geometry/Color.h"

namespace {

constexpr std::uint32_t kTableSize = 512;
constexpr std::uint32_t kHues = 40;  // entries of one saturation band of the table
constexpr std::uint32_t kWhiteEntry = 1;
// Within a round of eight groups the hue steps by 15 entries (135 degrees);
// each round shifts by these entries, so forty groups take forty hues.
constexpr std::uint32_t kRoundShift[5] = {0, 3, 1, 4, 2};

}  // namespace

std::uint32_t PreviewGroupColor(std::uint32_t index) {
  const std::uint32_t hue = (index % 8) * 15 % kHues + kRoundShift[(index / 8) % 5];
  std::uint32_t entry = static_cast<std::uint32_t>((std::uint64_t{index / kHues} * kHues + hue) % kTableSize);
  if (entry == kWhiteEntry) entry += kHues;  // the same hue, one band paler
  const std::uint32_t c = GetGroupColor(static_cast<int>(entry));
  // The table holds red in the low byte; the preview works in 0xRRGGBB.
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
