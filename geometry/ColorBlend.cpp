// The weighted blend of a packed colour into a 4-byte pixel.
#include <cstdint>

#include "geometry/Color.h"
#include "system/SysHooks.h"

namespace {

// channel + ((target - channel) * weight + 32768) >> 16, kept in 8 bits. The
// product is formed in wrapping 64-bit arithmetic so that a weight far out of
// range stays defined.
std::uint8_t BlendChannel(std::uint8_t channel, unsigned long color, int shift, long weight) {
  const std::int64_t target = static_cast<std::int64_t>((color >> shift) & 0xFFu);
  const std::int64_t difference = target - channel;
  const std::uint64_t product =
      static_cast<std::uint64_t>(difference) * static_cast<std::uint64_t>(weight) + 32768u;
  const std::int64_t step = static_cast<std::int64_t>(product) >> 16;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(channel) + static_cast<std::uint64_t>(step));
}

}  // namespace

void AMRGB::BlendRGB(unsigned long color, long weight) {
  if (weight < 0 || weight > 65536) Sys_BreakToDebugger();
  blue = BlendChannel(blue, color, 0, weight);
  green = BlendChannel(green, color, 8, weight);
  red = BlendChannel(red, color, 16, weight);
}
