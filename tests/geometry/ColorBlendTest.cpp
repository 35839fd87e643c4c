/*
 * Checks AMRGB::BlendRGB against a second, plainly written form of its rounding rule. The first
 * test sweeps the 256 * 256 pairs of channel and target at five weights, where 0 keeps the pixel
 * and 65536 reaches the colour. The second pins the two ends and the half-way case to literal
 * values, so it does not depend on the helper.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "geometry/Color.h"

namespace {

// The rounding rule written out plainly: the channel moves by
// floor((target - channel) * weight / 65536 + 1/2).
int ExpectedChannel(int channel, int target, long weight) {
  // The product is formed in long long, and 32768 is the rule's one half in units of 1/65536.
  const long long scaled = static_cast<long long>(target - channel) * weight + 32768;
  long long step = scaled / 65536;
  // From 255 to 0 at weight 65535, scaled is -16678657; the division gives -254 and the floor is
  // -255, so the channel ends at 0.
  if (scaled % 65536 != 0 && scaled < 0) --step;  // floor, not truncation
  return static_cast<int>((channel + step) & 0xFF);
}

TEST(AMRGB, BlendRGBMatchesTheRoundingRuleOverAllChannelPairs) {
  for (long weight : {0L, 1L, 32768L, 65535L, 65536L}) {
    SCOPED_TRACE(weight);
    // Differences are counted and checked once per weight, which keeps a broken blend from
    // printing thousands of failures.
    int mismatches = 0;
    for (int channel = 0; channel < 256; ++channel) {
      for (int target = 0; target < 256; ++target) {
        // Each channel gets its own pair so that a red/blue mix-up shows.
        const int t2 = 255 - target;
        const int t3 = (target + 77) & 0xFF;
        AMRGB pixel{0x5A, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(255 - channel),
                    static_cast<std::uint8_t>((channel * 7) & 0xFF)};
        // The colour's top byte, 0xC3, differs from the pixel's alpha of 0x5A, so a blend that
        // touched alpha would be counted.
        const unsigned long color = 0xC3000000ul | (static_cast<unsigned long>(target) << 16) |
                                    (static_cast<unsigned long>(t2) << 8) | static_cast<unsigned long>(t3);
        pixel.BlendRGB(color, weight);
        mismatches += pixel.alpha != 0x5A;
        mismatches += pixel.red != ExpectedChannel(channel, target, weight);
        mismatches += pixel.green != ExpectedChannel(255 - channel, t2, weight);
        mismatches += pixel.blue != ExpectedChannel((channel * 7) & 0xFF, t3, weight);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(AMRGB, BlendRGBEndsAndHalfWayRounding) {
  AMRGB pixel{9, 10, 20, 30};
  pixel.BlendRGB(0xFFAABBCCul, 0);
  EXPECT_EQ(pixel.red, 10);
  EXPECT_EQ(pixel.green, 20);
  EXPECT_EQ(pixel.blue, 30);
  pixel.BlendRGB(0xFFAABBCCul, 65536);
  EXPECT_EQ(pixel.alpha, 9);
  EXPECT_EQ(pixel.red, 0xAA);
  EXPECT_EQ(pixel.green, 0xBB);
  EXPECT_EQ(pixel.blue, 0xCC);

  // +255 at one half moves by 128, -255 by -127.
  AMRGB up{0, 0, 0, 0};
  up.BlendRGB(0x00FFFFFFul, 32768);
  EXPECT_EQ(up.red, 128);
  AMRGB down{0, 255, 255, 255};
  down.BlendRGB(0, 32768);
  EXPECT_EQ(down.red, 128);
  EXPECT_EQ(down.blue, 128);
}

}  // namespace
