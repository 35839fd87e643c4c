/*
 * Checks the conversions between RGB and HSL, the packing of a float colour into an integer, and
 * the 512-entry table behind GetGroupColor. The conversions are held to worked examples and then
 * to a random round trip; the table is held to a fixture file, to spot values and to calls from
 * several threads. The helpers fill their outputs with a value no valid colour has, so a
 * conversion that writes nothing is noticed. The two packed forms differ in byte order: ToRGB puts
 * red in bits 16 to 23, GetGroupColor in the lowest byte.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "geometry/Color.h"

namespace {

// Holds either red, green, blue or hue, saturation, lightness, in that order, so one comparison
// serves both directions.
struct Triple {
  float a, b, c;
};

Triple ToHSL(float r, float g, float b) {
  Triple t{-9, -9, -9};
  RGB_to_HSL(r, g, b, &t.a, &t.b, &t.c);
  return t;
}

// The -9 start values survive when HSL_to_RGB rejects a hue, which the out-of-range cases below
// rely on.
Triple ToRGBTriple(float h, float s, float l) {
  Triple t{-9, -9, -9};
  HSL_to_RGB(h, s, l, &t.a, &t.b, &t.c);
  return t;
}

void ExpectNear(Triple t, Triple expected, float tolerance) {
  EXPECT_NEAR(t.a, expected.a, tolerance);
  EXPECT_NEAR(t.b, expected.b, tolerance);
  EXPECT_NEAR(t.c, expected.c, tolerance);
}

// Worked case (0.9, 0.8, 0.7): the extremes 0.9 and 0.7 give lightness 0.8, saturation 0.2 / (2 -
// 1.6) = 0.5 and hue (0.8 - 0.7) / 0.2 / 6 = 1/12. Greys have no hue and must report 0 for it.
TEST(Color, RGBToHSLExamples) {
  const struct {
    Triple rgb, hsl;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.5f}},        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.5f}},  // red is hue 1, not 0
      {{0.0f, 1.0f, 0.0f}, {1.0f / 3.0f, 1.0f, 0.5f}}, {{0.0f, 0.0f, 1.0f}, {2.0f / 3.0f, 1.0f, 0.5f}},
      {{1.0f, 1.0f, 0.0f}, {1.0f / 6.0f, 1.0f, 0.5f}}, {{1.0f, 0.0f, 1.0f}, {5.0f / 6.0f, 1.0f, 0.5f}},
      {{0.75f, 0.25f, 0.25f}, {1.0f, 0.5f, 0.5f}},     {{0.9f, 0.8f, 0.7f}, {1.0f / 12.0f, 0.5f, 0.8f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c);
    ExpectNear(ToHSL(c.rgb.a, c.rgb.b, c.rgb.c), c.hsl, 1e-6f);
  }
}

// Worked case (0.75, 0.5, 0.75): the channels span 0.625 to 0.875, and hue 0.75 * 6 = 4.5 lies
// halfway through the sector where red rises, giving red 0.75. With saturation 0 the hue has no
// effect, and hues 0 and 1 are both red.
TEST(Color, HSLToRGBExamples) {
  const struct {
    Triple hsl, rgb;
  } cases[] = {
      {{0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.0f}},  {{1.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.0f}},
      {{0.37f, 0.0f, 0.3f}, {0.3f, 0.3f, 0.3f}}, {{0.9f, 0.0f, 0.3f}, {0.3f, 0.3f, 0.3f}},
      {{0.5f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},  {{1.0f / 3.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f}},
      {{0.5f, 1.0f, 0.25f}, {0.0f, 0.5f, 0.5f}}, {{0.75f, 0.5f, 0.75f}, {0.75f, 0.625f, 0.875f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hsl.a << "," << c.hsl.b << "," << c.hsl.c);
    ExpectNear(ToRGBTriple(c.hsl.a, c.hsl.b, c.hsl.c), c.rgb, 1e-6f);
  }
  // A hue just below 0 truncates to the first sector and extrapolates.
  const Triple below = ToRGBTriple(-0.1f, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(below.a, 1.0f);
  // -0.1 * 6 is -0.6, so green, which rises from 0 in the first sector, comes out negative.
  EXPECT_LT(below.b, 0.0f);
  // Hues beyond the sectors (and NaN) write nothing.
  for (float hue : {1.2f, -0.5f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(hue);
    const Triple untouched = ToRGBTriple(hue, 1.0f, 0.5f);
    // Exact comparison is right here, as the start value must be left untouched. 1.2 * 6 = 7.2 and
    // -0.5 * 6 = -3 both fall outside the sectors.
    EXPECT_EQ(untouched.a, -9.0f);
    EXPECT_EQ(untouched.b, -9.0f);
    EXPECT_EQ(untouched.c, -9.0f);
  }
}

TEST(Color, HSLRoundTripGivesBackTheColourProperty) {
  // The fixed seed gives the same colours on every run, so the index printed on failure identifies
  // the colour again.
  std::mt19937 engine(515);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 5000; ++i) {
    const float r = unit(engine), g = unit(engine), b = unit(engine);
    float h, s, l;
    RGB_to_HSL(r, g, b, &h, &s, &l);
    ASSERT_TRUE(h >= 0.0f && h <= 1.0f && s >= 0.0f && s <= 1.0f && l >= 0.0f && l <= 1.0f) << i;
    // Starting at -1 makes a hue that HSL_to_RGB refuses fail the comparisons below.
    float r2 = -1, g2 = -1, b2 = -1;
    HSL_to_RGB(h, s, l, &r2, &g2, &b2);
    ASSERT_NEAR(r2, r, 1e-5f) << i;
    ASSERT_NEAR(g2, g, 1e-5f) << i;
    ASSERT_NEAR(b2, b, 1e-5f) << i;
  }
}

TEST(Color, FPoint3DConversions) {
  const FPoint3D hsl{0.5f, 1.0f, 0.25f};
  FPoint3D rgb{-1, -1, -1};
  hsl.HSL2RGB(rgb);
  EXPECT_NEAR(rgb.x, 0.0f, 1e-6f);
  EXPECT_NEAR(rgb.y, 0.5f, 1e-6f);
  EXPECT_NEAR(rgb.z, 0.5f, 1e-6f);
  FPoint3D same = hsl;
  // Source and destination are one object, so the method must not overwrite a component it has yet
  // to read.
  same.HSL2RGB(same);  // in place
  EXPECT_EQ(same, rgb);

  // Channels scale by 255 and round: 0.5 gives 127.5, stored as 128 (0x80), where truncation would
  // give 0x7F.
  EXPECT_EQ((FPoint3D{1.0f, 0.5f, 0.0f}.ToRGB()), 0xFF8000u);
  EXPECT_EQ((FPoint3D{0.0f, 0.0f, 1.0f}.ToRGB()), 0x0000FFu);
  EXPECT_EQ((FPoint3D{0.2f, 0.4f, 0.6f}.ToRGB()), 0x336699u);
  // No clamping: blue of 2 spills into green's byte.
  EXPECT_EQ((FPoint3D{0.0f, 0.0f, 2.0f}.ToRGB()), 0x0001FEu);
  // A channel with no integer value saturates instead of being undefined.
  EXPECT_EQ((FPoint3D{0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}.ToRGB()), 0u);
}

// tests/fixtures/geometry/group_colors.txt was written once by
// make_group_colors.py beside it, an independent Python model of the table
// that rounds every step to single precision; each line is
// "index red green blue top-byte".
TEST(Color, GroupColorsMatchTheIndependentTable) {
  std::ifstream in(std::string(KVL_FIXTURES) + "/geometry/group_colors.txt");
  ASSERT_TRUE(in) << "missing fixture";
  int index, red, green, blue, top, rows = 0;
  while (in >> index >> red >> green >> blue >> top) {
    const std::uint32_t expected = static_cast<std::uint32_t>(red | green << 8 | blue << 16 | top << 24);
    // Lines must run from 0 upward without gaps; the first one out of order stops the test.
    ASSERT_EQ(index, rows);
    EXPECT_EQ(GetGroupColor(index), expected) << index;
    ++rows;
  }
  // The read loop also ends at a malformed line, so the count is what proves that the whole table
  // was compared.
  EXPECT_EQ(rows, 512);
}

// Ids wrap modulo 512, negative ones included: -1 is 511, 1025 is 1, and INT32_MIN, a multiple of
// 512, is 0. Ids 0 and 40 share a colour, so different ids need not look different.
TEST(Color, GroupColorCheckValuesAndWrapping) {
  // Leaves the top byte 0, which is why entry 1, whose top byte is 0xFF, is written out in full.
  auto rgb = [](int r, int g, int b) { return static_cast<std::uint32_t>(r | g << 8 | b << 16); };
  const struct {
    int id;
    std::uint32_t color;
  } cases[] = {{0, rgb(254, 127, 127)},   {1, 0xFFFEFEFEu},         {2, rgb(254, 165, 127)},
               {3, rgb(254, 184, 127)},   {10, rgb(190, 254, 127)}, {20, rgb(127, 254, 254)},
               {40, rgb(254, 127, 127)},  {41, rgb(253, 147, 128)}, {100, rgb(130, 251, 251)},
               {200, rgb(248, 133, 133)}, {511, rgb(204, 146, 235)}};
  for (const auto& c : cases) EXPECT_EQ(GetGroupColor(c.id), c.color) << c.id;
  EXPECT_EQ(GetGroupColor(512), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(-1), GetGroupColor(511));
  EXPECT_EQ(GetGroupColor(INT32_MIN), GetGroupColor(0));
  EXPECT_EQ(GetGroupColor(1025), 0xFFFEFEFEu);
}

// The calls are the first ones only when nothing earlier in the process has asked for a group
// colour, as when this test runs alone.
TEST(Color, GroupColorTableIsTheSameFromConcurrentFirstCalls) {
  std::vector<std::uint32_t> seen(std::size_t{8} * 512);
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    // The index t is captured by value because the loop changes it. Each thread writes only its
    // own 512 slots, thread 3 those from 1536 to 2047, so the vector needs no lock.
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 512; ++i)
        seen[static_cast<size_t>(t) * 512 + static_cast<size_t>(i)] = GetGroupColor(i);
    });
  }
  // Every thread must be joined before its results are read and before the vector goes away.
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t) {
    for (int i = 0; i < 512; ++i)
      ASSERT_EQ(seen[static_cast<size_t>(t) * 512 + static_cast<size_t>(i)], seen[static_cast<size_t>(i)]);
  }
}

}  // namespace
