// Minimum searches and normal maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "bitmap/BitMap.h"
#include "bitmap/PixelTestSupport.h"
#include "geometry/Point3D.h"

namespace {

using namespace pixeltest;

TEST(ABitMapMinimum, MinValue32IsTheSignedMinimumOfStoredPixelsAndStart) {
  auto map = NewCropped(9, 7, 1, 2, 6, 8, 32, 0x80000000);  // the default is not a stored pixel
  FillRandom(map->m, 4);
  std::int32_t least = INT32_MAX;
  for (std::uint32_t v : Pixels32(map->m)) least = std::min(least, static_cast<std::int32_t>(v));
  EXPECT_EQ(map->m.MinValue32(LONG_MAX), least);
  EXPECT_EQ(map->m.MinValue32(least - 1L), least - 1L);
  Set32(map->m, 5, 4, 0x80000000);
  EXPECT_EQ(map->m.MinValue32(0), INT32_MIN);
  map->m.Paint(0x7FFFFFFFll);
  EXPECT_EQ(map->m.MinValue32(LONG_MAX), INT32_MAX);

  ABitMap none;
  EXPECT_EQ(none.MinValue32(-17), -17);
  auto eight = NewMap(4, 4, 8);
  EXPECT_EQ(eight->m.MinValue32(3), 3);
}

TEST(ABitMapMinimum, ColourMapSearchesCountOnlyMarkedPlaces) {
  // Values: 10 * x + y - 50 over an uncropped 8 x 6 map.
  auto values = NewMap(8, 6, 32);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) Set32(values->m, x, y, static_cast<std::uint32_t>(10 * x + y - 50));
  }
  // The colour map is cropped: stored area columns 2..5, rows 1..4.
  auto colour = NewCropped(8, 6, 1, 2, 5, 6, 32, 0xFF000000);
  Set32(colour->m, 1, 0, 0x01000000);  // (3, 1): value -19
  Set32(colour->m, 3, 3, 0x01123456);  // (5, 4): value 4
  Set32(colour->m, 0, 3, 0x00FFFFFF);  // (2, 4): channel 0 is 0, not counted
  EXPECT_EQ(values->m.FullMinValue32ColorMap(1000, colour->m, nullptr, 0), -19);
  EXPECT_EQ(values->m.FullMinValue32ColorMap(-100, colour->m, nullptr, 0), -100);

  // With an 8-bit mask: (3, 1) reads 3, (5, 4) reads the mask's default 9.
  auto mask = NewCropped(8, 6, 0, 0, 3, 4, 8, 0x09000000);
  Set8(mask->m, 3, 1, 3);
  EXPECT_EQ(values->m.FullMinValue32ColorMap(1000, colour->m, &mask->m, 4), 4);
  EXPECT_EQ(values->m.FullMinValue32ColorMap(1000, colour->m, &mask->m, 10), 1000);

  // Differs: only where the colour's channels 1-3 differ from other's pixel.
  auto other = NewMap(8, 6, 32);
  other->m.Paint(0x00123456ll);
  EXPECT_EQ(values->m.FullMinValue32ColorMapDiffers(1000, colour->m, other->m), -19);
  Set32(other->m, 3, 1, 0xAB000000);
  EXPECT_EQ(values->m.FullMinValue32ColorMapDiffers(1000, colour->m, other->m), 1000);

  // A colour map larger than the value map reaches no place beyond it.
  auto big = NewMap(20, 20, 32);
  big->m.Paint(0x01000000ll);
  Set32(values->m, 7, 5, static_cast<std::uint32_t>(-500));
  EXPECT_EQ(values->m.FullMinValue32ColorMap(1000, big->m, nullptr, 0), -500);
  // A cropped value map, or a missing buffer, returns the start value.
  auto croppedValues = NewCropped(8, 6, 0, 0, 6, 7, 32, 0);
  EXPECT_EQ(croppedValues->m.FullMinValue32ColorMap(7, big->m, nullptr, 0), 7);
  ABitMap none;
  EXPECT_EQ(values->m.FullMinValue32ColorMapDiffers(8, colour->m, none), 8);
  EXPECT_EQ(values->m.FullMinValue32ColorMapDiffers(9, none, other->m), 9);
}

// The renormalisation written out: (c - 128) * 512 as 16.16, unit length by
// APoint3D::FUnified, back as clamp(v + 65536, 0, 131071) >> 9.
std::uint32_t RefNormal(std::uint32_t v, bool cavity) {
  const int c0 = Ch(v, 0);
  if ((v & 0xFFFFFF) == 0 || (cavity && c0 == 0)) return v;
  APoint3D n;
  n.x = AVar::FromRaw((Ch(v, 1) - 128) * 512);
  n.y = AVar::FromRaw((Ch(v, 2) - 128) * 512);
  n.z = AVar::FromRaw((Ch(v, 3) - 128) * 512);
  n.FUnified();
  std::int32_t out[3] = {n.x.raw, n.y.raw, n.z.raw};
  int ch[3];
  for (int k = 0; k < 3; ++k) {
    std::int64_t c = out[k];
    if (cavity) c = (c * (std::int64_t{c0 + 2} * 256)) >> 16;
    ch[k] = static_cast<int>(std::clamp<std::int64_t>(c + 65536, 0, 131071) >> 9);
  }
  return FromChannels(c0, ch[0], ch[1], ch[2]);
}

TEST(ABitMapNormals, PartExamplesAndRandomPixels) {
  auto map = NewMap(4, 1, 32);
  Set32(map->m, 0, 0, Pixel(7, 128, 128, 255));
  Set32(map->m, 1, 0, Pixel(0, 200, 128, 128));
  Set32(map->m, 2, 0, Pixel(9, 0, 0, 0));
  Set32(map->m, 3, 0, Pixel(1, 128, 128, 128));
  map->m.Normalize();
  EXPECT_EQ(Get32(map->m, 0, 0), Pixel(7, 128, 128, 255));
  EXPECT_EQ(Get32(map->m, 1, 0), Pixel(0, 255, 128, 128));
  EXPECT_EQ(Get32(map->m, 2, 0), Pixel(9, 0, 0, 0));
  EXPECT_EQ(Get32(map->m, 3, 0), Pixel(1, 128, 128, 128));

  for (bool cavity : {false, true}) {
    auto m = NewMap(23, 17, 32);
    FillRandom(m->m, cavity ? 2 : 1);
    const auto before = Pixels32(m->m);
    cavity ? m->m.NormalizeCavityShade() : m->m.Normalize();
    const auto after = Pixels32(m->m);
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], RefNormal(before[i], cavity)) << i;
  }
  // Full shade (channel 0 of 254: factor 1) keeps a unit normal's length.
  auto shaded = NewMap(1, 1, 32);
  Set32(shaded->m, 0, 0, Pixel(254, 200, 128, 128));
  shaded->m.NormalizeCavityShade();
  EXPECT_EQ(Get32(shaded->m, 0, 0), Pixel(254, 255, 128, 128));
  auto eight = NewMap(2, 2, 8);
  Set8(eight->m, 0, 0, 77);
  eight->m.Normalize();
  EXPECT_EQ(Get8(eight->m, 0, 0), 77);
}

TEST(ABitMapNormals, EveryColourTripleAsAPoint3DFUnifiedGivesIt) {
  // 4096 x 4096 pixels hold each (c1, c2, c3) once; channel 0 varies, 0 included.
  for (bool cavity : {false, true}) {
    auto m = NewMap(4096, 4096, 32);
    const auto colour = [](int x, int y) {
      const int c1 = y >> 4, c2 = ((y & 15) << 4) | (x >> 8), c3 = x & 0xFF;
      return Pixel((c1 * 7 + c2 * 13 + c3) % 5 == 0 ? 0 : (c1 * 31 + c2 * 3 + c3 * 5) & 0xFF, c1, c2, c3);
    };
    for (int y = 0; y < 4096; ++y) {
      for (int x = 0; x < 4096; ++x) Set32(m->m, x, y, colour(x, y));
    }
    cavity ? m->m.NormalizeCavityShade() : m->m.Normalize();
    for (int y = 0; y < 4096; ++y) {
      for (int x = 0; x < 4096; ++x) {
        if (Get32(m->m, x, y) != RefNormal(colour(x, y), cavity)) {
          FAIL() << std::hex << colour(x, y) << " became " << Get32(m->m, x, y) << " cavity " << cavity;
        }
      }
    }
  }
}

TEST(ABitMapMinimum, MinValue32OverWideRowsOfEveryLength) {
  std::mt19937 rng(5);
  for (int w = 1; w <= 40; ++w) {
    auto m = NewMap(w, 3, 32);
    FillRandom(m->m, w);
    std::int32_t least = INT32_MAX;
    for (std::uint32_t v : Pixels32(m->m)) least = std::min(least, static_cast<std::int32_t>(v));
    ASSERT_EQ(m->m.MinValue32(LONG_MAX), least) << w;
    // The minimum at each place in turn.
    const int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % 3);
    Set32(m->m, x, y, 0x80000001);
    ASSERT_EQ(m->m.MinValue32(LONG_MAX), INT32_MIN + 1) << w;
  }
}

}  // namespace
