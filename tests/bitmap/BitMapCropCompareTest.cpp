// Crops, flips, alpha and comparisons.
#include <gtest/gtest.h>

#include <limits>

#include "bitmap/BitMap.h"
#include "bitmap/PixelTestSupport.h"

namespace {

using namespace pixeltest;

TEST(ABitMapCrop, FlipVertExchangesRowsOf32And64BitMaps) {
  for (int h : {1, 2, 5, 6}) {
    auto map = NewMap(3, h, 32);
    FillRandom(map->m, h);
    const auto before = Pixels32(map->m);
    map->m.FlipVert();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 3; ++x) ASSERT_EQ(Get32(map->m, x, y), before[(h - 1 - y) * 3 + x]);
    }
  }
  auto wide = NewMap(2, 3, 64);
  for (int y = 0; y < 3; ++y) Set64(wide->m, 1, y, 100u + y, 200u + y);
  wide->m.FlipVert();
  EXPECT_EQ(Get64Word(wide->m, 1, 0, 0), 102u);
  EXPECT_EQ(Get64Word(wide->m, 1, 0, 1), 202u);
  auto eight = NewMap(1, 2, 8);
  Set8(eight->m, 0, 0, 7);
  eight->m.FlipVert();  // refused
  EXPECT_EQ(Get8(eight->m, 0, 0), 7);
}

TEST(ABitMapCrop, CropOversizedDropsWhatLiesOutsideTheImage) {
  // A 6 x 4 buffer placed at (-1, -2) in a 4 x 1 image: margins left -1,
  // right -1, top -2, bottom -1.
  auto map = std::make_unique<Map>();
  map->m.Allocate(6, 4, 32);
  map->m.width = 4;
  map->m.height = 1;
  map->m.leftMargin = -1;
  map->m.rightMargin = -1;
  map->m.topMargin = -2;
  map->m.bottomMargin = -1;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) Set32(map->m, x, y, Pixel(0, x, y, 0));
  }
  EXPECT_EQ(&map->m.CropOversized(), &map->m);
  EXPECT_EQ(map->m.bufferWidth, 4);
  EXPECT_EQ(map->m.bufferHeight, 1);
  EXPECT_EQ(map->m.leftMargin + map->m.rightMargin + map->m.topMargin + map->m.bottomMargin, 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Get32(map->m, x, 0), Pixel(0, x + 1, 2, 0));

  // 8-bit, only a right overhang; a map without negative margins is kept.
  auto eight = NewCropped(5, 2, 0, 1, 2, 5, 8, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) Set8(eight->m, x, y, static_cast<std::uint8_t>(10 * y + x));
  }
  eight->m.CropOversized();
  EXPECT_EQ(eight->m.bufferWidth, 4);
  EXPECT_EQ(eight->m.leftMargin, 1);
  eight->m.rightMargin = -2;
  eight->m.width = 3;
  eight->m.CropOversized();
  EXPECT_EQ(eight->m.bufferWidth, 2);
  EXPECT_EQ(Get8(eight->m, 0, 1), 10);
  EXPECT_EQ(Get8(eight->m, 1, 1), 11);

  // Overhangs larger than the buffer leave an empty stored area.
  auto tiny = NewMap(2, 2, 32);
  tiny->m.leftMargin = -5;
  tiny->m.CropOversized();
  EXPECT_EQ(tiny->m.bufferWidth, 0);
}

// A 32-bit map whose channel 0 is non-zero exactly at the listed places.
std::unique_ptr<Map> AlphaAt(int w, int h, std::initializer_list<std::pair<int, int>> places) {
  auto map = NewMap(w, h, 32);
  map->m.Paint(0x00FFFFFFll);
  for (auto [x, y] : places) Set32(map->m, x, y, 0x01000000);
  return map;
}

TEST(ABitMapCrop, CropCountsOfTransparentSideColumns) {
  struct Case {
    int w, h;
    std::initializer_list<std::pair<int, int>> alpha;
    int left, right;
  };
  const Case cases[] = {
      {10, 3, {}, 10, 9},  // none: all columns on the left, bufferWidth - 1 on the right
      {10, 3, {{4, 1}}, 4, 5}, {10, 3, {{4, 1}, {2, 2}, {7, 0}}, 2, 2},
      {10, 3, {{0, 0}}, 0, 9},  // column 0 counts as "none" for the right count
      {10, 3, {{9, 2}}, 9, 0}, {1, 1, {{0, 0}}, 0, 0},
      {1, 1, {}, 1, 0},
  };
  for (const Case& c : cases) {
    auto map = AlphaAt(c.w, c.h, c.alpha);
    EXPECT_EQ(map->m.GetLeftCropRGBA(), c.left);
    EXPECT_EQ(map->m.GetRightCropRGBA(), c.right);
  }
  auto eight = NewMap(4, 4, 8);
  EXPECT_EQ(eight->m.GetLeftCropRGBA(), 0);
  EXPECT_EQ(eight->m.GetRightCropRGBA(), 0);
}

TEST(ABitMapCrop, CropRGBASidesCutsTheExcessColumns) {
  // 100 wide, 30 empty columns on the left and 5 on the right, K = 10.
  auto map = AlphaAt(100, 3, {{30, 0}, {94, 2}});
  Set32(map->m, 50, 1, 0x80123456);
  map->m.CropRGBASides(10.0f);
  EXPECT_EQ(map->m.width, 80);
  EXPECT_EQ(map->m.bufferWidth, 80);
  EXPECT_EQ(Get32(map->m, 10, 0), 0x01000000u);
  EXPECT_EQ(Get32(map->m, 30, 1), 0x80123456u);
  EXPECT_EQ(Get32(map->m, 74, 2), 0x01000000u);

  // Cropped maps: margins above K shrink to K, the buffer stays.
  auto cropped = NewCropped(100, 4, 0, 30, 4, 98, 32, 0);
  std::uint8_t* buffer = cropped->m.pixels;
  cropped->m.CropRGBASides(10.0f);
  EXPECT_EQ(cropped->m.leftMargin, 10);
  EXPECT_EQ(cropped->m.rightMargin, 2);
  EXPECT_EQ(cropped->m.width, 80);
  EXPECT_EQ(cropped->m.pixels, buffer);

  // Nothing to keep would leave no column; odd shares keep none.
  auto empty = AlphaAt(20, 2, {});
  empty->m.CropRGBASides(0.0f);
  EXPECT_EQ(empty->m.width, 20);
  auto nan = AlphaAt(20, 2, {{10, 0}});
  nan->m.CropRGBASides(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan->m.width, 1);
  auto huge = AlphaAt(20, 2, {{10, 0}});
  huge->m.CropRGBASides(1e30f);
  EXPECT_EQ(huge->m.width, 20);
}

TEST(ABitMapAlpha, InvertAndThresholdWriteChannelZero) {
  auto map = NewMap(3, 2, 32);
  FillRandom(map->m, 3);
  const auto before = Pixels32(map->m);
  map->m.InvertAlphaRGBA();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Pixels32(map->m)[i], (before[i] & 0xFFFFFF) | ((255u - (before[i] >> 24)) << 24));
  }

  auto material = NewMap(3, 2, 32);
  const std::uint32_t values[] = {0, 5, 0xFFFFFFFF /* -1 */, 6, 0x80000000 /* most negative */, 100};
  for (int i = 0; i < 6; ++i) Set32(material->m, i % 3, i / 3, values[i]);
  EXPECT_EQ(map->m.WriteAlphaToMaterial(material->m, 5), 1);
  const unsigned expected[] = {255, 0, 255, 0, 255, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Get32(map->m, i % 3, i / 3) >> 24, expected[i]);
    EXPECT_EQ(Get32(map->m, i % 3, i / 3) & 0xFFFFFF, before[i] & 0xFFFFFF);
  }
  // Refusals: another size, other margins, another depth.
  auto other = NewMap(3, 3, 32);
  EXPECT_EQ(map->m.WriteAlphaToMaterial(other->m, 5), 0);
  auto shifted = NewCropped(3, 2, 0, 0, 2, 2, 32, 0);
  EXPECT_EQ(map->m.WriteAlphaToMaterial(shifted->m, 5), 0);
  auto eight = NewMap(3, 2, 8);
  EXPECT_EQ(map->m.WriteAlphaToMaterial(eight->m, 5), 0);
  EXPECT_EQ(eight->m.WriteAlphaToMaterial(map->m, 5), 0);
}

TEST(ABitMapCompare, IsEqualComparesGeometryDefaultAndStoredData) {
  auto a = NewCropped(6, 5, 1, 1, 4, 5, 32, 0x11223344);
  auto b = NewCropped(6, 5, 1, 1, 4, 5, 32, 0xEE223344);  // differs in channel 0 of the default only
  FillRandom(a->m, 1);
  std::memcpy(b->m.pixels, a->m.pixels, static_cast<std::size_t>(a->m.BufferBytes()));
  EXPECT_EQ(a->m.IsEqual(b->m, false), 1);
  b->m.defaultValue = 0x11223345;
  EXPECT_EQ(a->m.IsEqual(b->m, false), 0);
  b->m.defaultValue = 0x11223344;
  b->m.pixels[0] ^= 0x80;  // channel 0 of the first pixel
  EXPECT_EQ(a->m.IsEqual(b->m, false), 0);
  EXPECT_EQ(a->m.IsEqual(b->m, true), 1);
  b->m.pixels[b->m.BufferBytes() - 1] ^= 1;  // blue of the last pixel
  EXPECT_EQ(a->m.IsEqual(b->m, true), 0);

  auto c = NewCropped(6, 5, 1, 1, 4, 4, 32, 0x11223344);
  EXPECT_EQ(a->m.IsEqual(c->m, false), 0);
  auto e1 = NewMap(4, 4, 8);
  auto e2 = NewMap(4, 4, 8);
  EXPECT_EQ(e1->m.IsEqual(e2->m, true), 1);
  e2->m.pixels[15] = 1;
  EXPECT_EQ(e1->m.IsEqual(e2->m, true), 0);
  ABitMap none;
  none.width = none.height = none.bufferWidth = none.bufferHeight = 4;
  none.bitsPerPixel = 8;
  EXPECT_EQ(none.IsEqual(e1->m, false), 0);
}

// The share of matching pixels counted one by one, with margin runs judged
// whole, from the rule as written.
int RefEqualToFull(const ABitMap& m, const ABitMap& full, bool storedOnly, bool colourOnly) {
  std::int64_t matches = 0, compared = 0;
  const auto same = [&](std::uint32_t a, std::uint32_t b) {
    return colourOnly ? (a & 0xFFFFFF) == (b & 0xFFFFFF) : a == b;
  };
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      const bool stored = x >= m.leftMargin && x < m.width - m.rightMargin && y >= m.topMargin &&
                          y < m.height - m.bottomMargin;
      if (stored) {
        ++compared;
        matches += same(Get32(m, x - m.leftMargin, y - m.topMargin), Get32(full, x, y));
      }
    }
  }
  if (!storedOnly) {
    compared = std::int64_t{m.width} * m.height;
    // Runs: the top block, each stored row's left and right runs, the bottom block.
    std::vector<std::vector<std::pair<int, int>>> runs;
    auto run = [&](int y0, int y1, int x0, int x1) {
      std::vector<std::pair<int, int>> r;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) r.push_back({x, y});
      }
      runs.push_back(r);
    };
    run(0, m.topMargin, 0, m.width);
    for (int y = m.topMargin; y < m.height - m.bottomMargin; ++y) {
      run(y, y + 1, 0, m.leftMargin);
      run(y, y + 1, m.width - m.rightMargin, m.width);
    }
    run(m.height - m.bottomMargin, m.height, 0, m.width);
    for (const auto& r : runs) {
      std::int64_t ok = 0;
      for (auto [x, y] : r) ok += same(Get32(full, x, y), m.defaultValue);
      matches += colourOnly ? ok : (ok == static_cast<std::int64_t>(r.size()) ? ok : 0);
    }
  }
  return compared == 0 ? (matches > 0 ? 100 : 0) : static_cast<int>(matches * 100 / compared);
}

TEST(ABitMapCompare, IsEqualToFullSizeCountsMatchingPixelsAndMarginRuns) {
  const std::uint32_t kDefault = 0x40506070;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    auto m = NewCropped(11, 9, 2, 3, 7, 9, 32, kDefault);
    auto full = NewMap(11, 9, 32);
    FillRandom(m->m, seed);
    full->m.Paint(static_cast<long long>(kDefault));
    // Copy the stored area, then spoil some pixels: in colour, in channel 0
    // only, and in a margin (one pixel of a run, or only its channel 0).
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) Set32(full->m, x + 3, y + 2, Get32(m->m, x, y));
    }
    std::mt19937 rng(seed);
    for (int k = 0; k < static_cast<int>(seed % 5); ++k) {
      const int x = static_cast<int>(rng() % 11), y = static_cast<int>(rng() % 9);
      Set32(full->m, x, y, Get32(full->m, x, y) ^ (rng() % 2 ? 0x01000000u : 0x00000100u));
    }
    for (bool storedOnly : {false, true}) {
      for (bool colourOnly : {false, true}) {
        EXPECT_EQ(m->m.IsEqualToFullSize(full->m, storedOnly, colourOnly),
                  RefEqualToFull(m->m, full->m, storedOnly, colourOnly))
            << seed << " " << storedOnly << colourOnly;
      }
    }
  }
  auto m = NewCropped(4, 4, 1, 1, 3, 3, 32, 0);
  auto full = NewMap(4, 4, 32);
  EXPECT_EQ(m->m.IsEqualToFullSize(full->m, false, false), 100);
  Set32(full->m, 0, 0, 1);  // spoils the whole top run of 4 pixels
  EXPECT_EQ(m->m.IsEqualToFullSize(full->m, false, false), 75);
  EXPECT_EQ(m->m.IsEqualToFullSize(full->m, false, true), 93);  // 15 of 16, each pixel alone
  // full must be uncropped, of the same size and depth.
  auto wrong = NewMap(4, 5, 32);
  EXPECT_EQ(m->m.IsEqualToFullSize(wrong->m, false, false), 0);
  auto wide = NewMap(4, 4, 64);
  EXPECT_EQ(wide->m.IsEqualToFullSize(wide->m, false, true), 0);
  EXPECT_EQ(wide->m.IsEqualToFullSize(wide->m, false, false), 100);

  // An 8-bit map that is all margin compares full's bytes with its default.
  ABitMap allMargin;
  allMargin.bitsPerPixel = 8;
  allMargin.width = allMargin.rightMargin = 4;
  allMargin.height = allMargin.bottomMargin = 2;
  allMargin.defaultValue = 0x07000000;
  auto full8 = NewMap(4, 2, 8);
  std::memset(full8->m.pixels, 7, 3);
  EXPECT_EQ(allMargin.IsEqualToFullSize(full8->m, false, false), 37);
  allMargin.rightMargin = 3;
  EXPECT_EQ(allMargin.IsEqualToFullSize(full8->m, false, false), 0);
}

TEST(ABitMapCompare, FullChangedNeedsAlmostEveryPixelToDiffer) {
  auto a = NewMap(5, 4, 32);
  auto b = NewMap(5, 4, 32);
  b->m.Paint(1ll);
  EXPECT_EQ(a->m.FullChanged(b->m), 1);
  // (5 - 1) x (4 - 1) = 12: 12 differing pixels still count, 11 do not.
  for (int i = 0; i < 8; ++i) Set32(b->m, i % 5, i / 5, 0);
  EXPECT_EQ(a->m.FullChanged(b->m), 1);
  Set32(b->m, 3, 1, 0);
  EXPECT_EQ(a->m.FullChanged(b->m), 0);
  auto other = NewMap(5, 5, 32);
  EXPECT_EQ(a->m.FullChanged(other->m), 1);
}

// Compare's pattern looked for at every place, from the rule as written.
int RefCompare(const ABitMap& a, const ABitMap& b) {
  const auto differ = [&](int c, int r) { return Get32(a, c, r) != Get32(b, c, r); };
  for (int r = a.height - 13; r >= 0; --r) {
    for (int c = 0; c <= a.width - 13; ++c) {
      if (!differ(c, r)) continue;
      bool all = true;
      for (int k = 0; k < 12; ++k) all = all && differ(c + k, r);
      for (int k = 1; k <= 10; ++k) all = all && differ(c + k, r + k);
      for (int k = 0; k <= 9; ++k) all = all && differ(c + 11 - k, r + k);
      if (all) return 0;
    }
  }
  return 1;
}

TEST(ABitMapCompare, CompareLooksForTheCrossShapedPattern) {
  auto a = NewMap(100, 100, 32);
  auto b = NewMap(100, 100, 32);
  FillRandom(a->m, 1);
  std::memcpy(b->m.pixels, a->m.pixels, std::size_t{100} * 100 * 4);
  EXPECT_EQ(a->m.Compare(b->m), 1);
  for (int y = 10; y < 21; ++y) {
    for (int x = 10; x < 22; ++x) Set32(b->m, x, y, ~Get32(a->m, x, y));
  }
  EXPECT_EQ(a->m.Compare(b->m), 0);
  auto n1 = NewMap(11, 100, 32);
  auto n2 = NewMap(11, 100, 32);
  EXPECT_EQ(n1->m.Compare(n2->m), 0);

  // Random sparse differences: the search agrees with the plain one, and a
  // block one pixel short of the pattern is not enough.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    auto p = NewMap(23, 17, 32);
    auto q = NewMap(23, 17, 32);
    std::mt19937 rng(seed);
    const int x0 = static_cast<int>(rng() % 12), y0 = static_cast<int>(rng() % 5);
    for (int y = y0; y < y0 + 11; ++y) {
      for (int x = x0; x < x0 + 12; ++x) Set32(q->m, x, y, 1);
    }
    for (int k = 0; k < static_cast<int>(seed % 4); ++k)
      Set32(q->m, x0 + static_cast<int>(rng() % 12), y0 + static_cast<int>(rng() % 11), 0);
    ASSERT_EQ(p->m.Compare(q->m), RefCompare(p->m, q->m)) << seed;
  }
  auto p = NewMap(23, 17, 32);
  auto q = NewMap(23, 17, 32);
  for (int y = 3; y < 14; ++y) {
    for (int x = 0; x < 23; ++x) Set32(q->m, x, y, 1);
  }
  Set32(q->m, 11, 3, 0);  // one equal pixel in a band of differences
  EXPECT_EQ(p->m.Compare(q->m), RefCompare(p->m, q->m));
  auto eight = NewMap(23, 17, 8);
  EXPECT_EQ(eight->m.Compare(eight->m), 0);
}

TEST(ABitMapCompare, HasAlphaWithColorsAgainstTheReferenceOrTheDefault) {
  auto m = NewCropped(8, 6, 1, 2, 5, 6, 32, 0x00ABCDEF);
  m->m.Paint(0xFF000000ll);  // opaque black: never counts
  EXPECT_EQ(m->m.HasAlphaWithColors(m->m), 0);
  Set32(m->m, 1, 1, 0x80ABCDEF);  // partial alpha, default colour
  ABitMap none;
  EXPECT_EQ(m->m.HasAlphaWithColors(none), 0);
  Set32(m->m, 1, 1, 0x80ABCDEE);
  EXPECT_EQ(m->m.HasAlphaWithColors(none), 1);

  // A reference holding the whole stored area supplies the colour.
  auto ref = NewMap(8, 6, 32);
  Set32(ref->m, 3, 2, 0x00ABCDEE);
  EXPECT_EQ(m->m.HasAlphaWithColors(ref->m), 0);
  Set32(ref->m, 3, 2, 0x55ABCDEF);
  EXPECT_EQ(m->m.HasAlphaWithColors(ref->m), 1);
  // One whose stored area ends above this map's last row is not read there:
  // the default colour is used instead.
  auto shortRef = NewCropped(8, 6, 0, 0, 3, 8, 32, 0);
  Set32(m->m, 1, 1, 0x80ABCDEF);
  Set32(m->m, 2, 3, 0x10ABCDEF);
  EXPECT_EQ(m->m.HasAlphaWithColors(shortRef->m), 0);
  auto eight = NewMap(8, 6, 8);
  EXPECT_EQ(eight->m.HasAlphaWithColors(ref->m), 0);
}

}  // namespace
