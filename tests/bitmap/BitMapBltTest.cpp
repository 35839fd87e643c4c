// Block copies: clipping against both maps, the five opacity steps, and the
// blend by the source's own opacity checked with AMRGB::BlendRGB itself.
#include <gtest/gtest.h>

#include <functional>

#include "bitmap/BitMap.h"
#include "bitmap/PixelTestSupport.h"
#include "geometry/Color.h"
#include "geometry/Rect.h"

namespace {

using namespace pixeltest;

using PixelFn = std::function<std::uint32_t(std::uint32_t source, std::uint32_t destination)>;

// What dst holds after a block copy of the source rectangle (sx, sy, w, h)
// landing at (dx, dy), written pixel by pixel: every source pixel that exists
// and lands inside dst is combined with fn; nothing else changes.
std::vector<std::uint32_t> RefBlock(const ABitMap& src, const ABitMap& dst, int sx, int sy, int w, int h,
                                    int dx, int dy, bool flipped, const PixelFn& fn) {
  // Starts from the current pixels of dst, so callers must build the expected result before they
  // run the copy under test.
  std::vector<std::uint32_t> out = Pixels32(dst);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int x = sx + i;
      // Only the source row is mirrored, within the rectangle: with sy 2 and h 5, the first
      // destination row reads source row 6 and the last reads row 2.
      const int y = flipped ? sy + h - 1 - j : sy + j;
      const int tx = dx + i;
      const int ty = dy + j;
      // A missing source pixel is skipped without shifting the rest: with sx -3 and dx 0, source
      // column 0 still lands in destination column 3.
      if (x < 0 || y < 0 || x >= src.width || y >= src.height) continue;
      if (tx < 0 || ty < 0 || tx >= dst.width || ty >= dst.height) continue;
      out[ty * dst.width + tx] = fn(Get32(src, x, y), out[ty * dst.width + tx]);
    }
  }
  return out;
}

struct Offset {
  int x, y;
};
// For a 7 x 9 source on a 13 x 11 destination: (10, 10) leaves 3 x 1 pixels, (12, 0) a single
// column, and (-7, 4) and (0, -9) end exactly at the edge, so nothing lands.
const Offset kOffsets[] = {{0, 0}, {3, 2}, {-2, -3}, {-7, 4}, {10, 10}, {12, 0}, {0, -9}, {-30, 0}, {40, 40}};

TEST(ABitMapBlt, BltToCopiesTheWholeMapCutToTheDestination) {
  for (const Offset& at : kOffsets) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    auto src = NewMap(7, 9, 32);
    auto dst = NewMap(13, 11, 32);
    FillRandom(src->m, 1);
    FillRandom(dst->m, 2);
    const auto expected =
        RefBlock(src->m, dst->m, 0, 0, 7, 9, at.x, at.y, false, [](auto s, auto) { return s; });
    src->m.BltTo(dst->m, at.x, at.y);
    EXPECT_EQ(Pixels32(dst->m), expected);
  }
}

TEST(ABitMapBlt, BltToMovesWhole64BitPixelsAndRefusesOtherPairs) {
  auto src = NewMap(3, 2, 64);
  auto dst = NewMap(4, 4, 64);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) Set64(src->m, x, y, 0x10000000u + x, 0x20000000u + y);
  }
  src->m.BltTo(dst->m, 1, 2);
  // Landing at (1, 2) puts source pixel (2, 1) here; its two words carry x and y separately, so a
  // half-copied or misplaced pixel shows.
  EXPECT_EQ(Get64Word(dst->m, 3, 3, 0), 0x10000002u);
  EXPECT_EQ(Get64Word(dst->m, 3, 3, 1), 0x20000001u);
  EXPECT_EQ(Get64Word(dst->m, 0, 0, 0), 0u);

  // An 8-bit source, or a destination of another depth, copies nothing.
  auto eight = NewMap(4, 4, 8);
  // A non-zero fill makes a stray copy visible both ways: the 32-bit map must stay zero and these
  // 16 bytes must stay 0xAB.
  std::memset(eight->m.pixels, 0xAB, 16);
  auto dst32 = NewMap(4, 4, 32);
  eight->m.BltTo(dst32->m, 0, 0);
  src->m.BltTo(dst32->m, 0, 0);
  dst32->m.BltTo(eight->m, 0, 0);
  for (std::uint32_t v : Pixels32(dst32->m)) EXPECT_EQ(v, 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(eight->m.pixels[i], 0xAB);
}

// The right and bottom edges are exclusive: the test takes r - l and b - t as width and height.
struct RectCopy {
  int l, t, r, b;  // source rectangle, whole units
  int x, y;        // destination point
};
// Includes an empty rectangle (3 to 3) and an inverted one (4 to 2), for which RefBlock's loops
// never run. In the row from -10 to 30, source pixel (0, 0) would land at (12, 11), just below the
// destination, so nothing is copied.
const RectCopy kRectCopies[] = {
    {0, 0, 7, 9, 0, 0},       {2, 3, 5, 8, 1, 1},   {-3, -2, 4, 4, 0, 0}, {5, 6, 20, 20, 0, 0},
    {1, 1, 6, 6, -2, -3},     {0, 0, 7, 9, 10, 8},  {3, 3, 3, 9, 0, 0},   {4, 4, 2, 2, 0, 0},
    {-10, -10, 30, 30, 2, 1}, {6, 8, 7, 9, 12, 10}, {0, 0, 7, 9, -7, 0},
};

ARect Whole(int l, int t, int r, int b) {
  ARect rect;
  rect.Set(AVar::Whole(l), AVar::Whole(t), AVar::Whole(r), AVar::Whole(b));
  return rect;
}

// AMRGB::BlendRGB on the destination pixel toward the source.
std::uint32_t BlendByOwnOpacity(std::uint32_t s, std::uint32_t d) {
  AMRGB px{static_cast<std::uint8_t>(d >> 24), static_cast<std::uint8_t>(d >> 16),
           static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d)};
  // The amount passed is the low 16 bits of s: 0x3456 for a source pixel of 0x80123456.
  px.BlendRGB(s, static_cast<long>(s & 0xFFFF));
  return Pixel(px.alpha, px.red, px.green, px.blue);
}

TEST(ABitMapBlt, RectangleCopiesAreCutToTheSourceAndKeepEachPixelsPlace) {
  for (const RectCopy& c : kRectCopies) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "-" << c.r << "," << c.b << " at " << c.x << ","
                                    << c.y);
    auto src = NewMap(7, 9, 32);
    FillRandom(src->m, 5);
    const ARect rect = Whole(c.l, c.t, c.r, c.b);
    const APoint at(c.x, c.y);
    // Ties each call to the row order and pixel rule that RefBlock needs to predict it, so one
    // loop checks all three.
    struct Form {
      const char* name;
      std::function<void(const ABitMap&, const ABitMap&)> run;
      bool flipped;
      PixelFn fn;
    };
    const Form forms[] = {
        {"BltTo", [&](const ABitMap& s, const ABitMap& d) { s.BltTo(d, &rect, &at); }, false,
         [](auto s, auto) { return s; }},
        {"BltToAutoOpacity", [&](const ABitMap& s, const ABitMap& d) { s.BltToAutoOpacity(d, &rect, &at); },
         false, BlendByOwnOpacity},
        {"BltToAutoOpacity_FlipV",
         [&](const ABitMap& s, const ABitMap& d) { s.BltToAutoOpacity_FlipV(d, &rect, &at); }, true,
         BlendByOwnOpacity},
    };
    for (const Form& f : forms) {
      SCOPED_TRACE(f.name);
      // A new destination for each form, so that none starts from another's result.
      auto dst = NewMap(13, 11, 32);
      FillRandom(dst->m, 6);
      const auto expected =
          RefBlock(src->m, dst->m, c.l, c.t, c.r - c.l, c.b - c.t, c.x, c.y, f.flipped, f.fn);
      f.run(src->m, dst->m);
      EXPECT_EQ(Pixels32(dst->m), expected);
    }
  }
  // Fractions of the rectangle's corners are dropped.
  auto src = NewMap(4, 4, 32);
  auto dst = NewMap(4, 4, 32);
  FillRandom(src->m, 9);
  ARect rect;
  // With 65536 raw units to one whole, the corners drop to (1, 0) and (3, 1), a 2 x 1 rectangle,
  // and the point below to (0, 2). Rounding to nearest would give a left edge of 2 instead.
  rect.Set(AVar::FromRaw(65536 + 40000), AVar::FromRaw(30000), AVar::FromRaw(3 * 65536 + 65535),
           AVar::FromRaw(65536 + 1));
  const APoint at(AVar::FromRaw(65535), AVar::FromRaw(2 * 65536 + 9));
  const auto expected = RefBlock(src->m, dst->m, 1, 0, 2, 1, 0, 2, false, [](auto s, auto) { return s; });
  src->m.BltTo(dst->m, &rect, &at);
  EXPECT_EQ(Pixels32(dst->m), expected);
  // A null rectangle or a null point must copy nothing, so the result of the previous copy still
  // stands.
  src->m.BltTo(dst->m, nullptr, &at);
  src->m.BltToAutoOpacity(dst->m, &rect, nullptr);
  EXPECT_EQ(Pixels32(dst->m), expected);
}

TEST(ABitMapBlt, AutoOpacityBlendsTheCommonAreaOfMapsOfAnySize) {
  // Some pairs are larger in one direction only: 7 x 9 onto 13 x 4 shares 7 x 4 pixels, and 13 x
  // 11 onto 3 x 17 shares 3 x 11.
  const std::pair<int, int> sizes[][2] = {{{7, 9}, {7, 9}}, {{7, 9}, {13, 4}},    {{13, 11}, {3, 17}},
                                          {{1, 1}, {5, 5}}, {{23, 17}, {23, 17}}, {{19, 5}, {21, 6}}};
  for (const auto& pair : sizes) {
    auto src = NewMap(pair[0].first, pair[0].second, 32);
    auto dst = NewMap(pair[1].first, pair[1].second, 32);
    FillRandom(src->m, 21);
    FillRandom(dst->m, 22);
    const auto expected =
        RefBlock(src->m, dst->m, 0, 0, src->m.width, src->m.height, 0, 0, false, BlendByOwnOpacity);
    src->m.BltToAutoOpacity(dst->m);
    EXPECT_EQ(Pixels32(dst->m), expected);
  }
}

// d and s as the five steps mix them, channel by channel.
std::uint32_t RefTransparent(std::uint32_t s, std::uint32_t d, long opacity) {
  // The whole pixel must be zero; black with a non-zero channel 0 is still mixed.
  if (s == 0) return d;
  // Channel 0 has no shifted share, so it is not mixed: above 32767 it comes whole from s,
  // otherwise it stays as in d.
  const auto part = [](std::uint32_t v, int k, int n) { return k == 0 ? 0 : Ch(v, k) >> n; };
  int c[4];
  for (int k = 0; k < 4; ++k) {
    if (opacity > 49151) {
      // For d 100 and s 200 the five steps, from the highest opacity down, give 175, 150, 125, 113
      // and 106. Each share is shifted by itself, so its fraction is lost before the sum; adding
      // first could differ by one.
      c[k] = part(d, k, 2) + Ch(s, k) - part(s, k, 2);
    } else if (opacity > 32767) {
      c[k] = part(d, k, 1) + Ch(s, k) - part(s, k, 1);
    } else {
      const int n = opacity > 16383 ? 2 : opacity > 8191 ? 3 : 4;
      c[k] = Ch(d, k) - part(d, k, n) + part(s, k, n);
    }
  }
  return FromChannels(c[0], c[1], c[2], c[3]);
}

TEST(ABitMapBlt, TransparentCopyMixesInFiveOpacitySteps) {
  auto one = NewMap(1, 1, 32);
  auto into = NewMap(1, 1, 32);
  // At 40000 the half step applies: 0xFE is 254, and 0 + 254 - 127 leaves 127, which is 0x7F.
  Set32(one->m, 0, 0, 0x00FEFEFE);
  one->m.BltTransparentTo(into->m, 0, 0, 40000);
  EXPECT_EQ(Get32(into->m, 0, 0), 0x007F7F7Fu);

  // Both sides of each threshold are here. Zero and negative values fall into the lowest step,
  // which still mixes in a sixteenth of the source.
  const long opacities[] = {65536, 49152, 49151, 40000, 32768, 32767, 16384, 16383, 8192, 8191, 0, -5};
  for (long opacity : opacities) {
    for (const Offset& at : kOffsets) {
      SCOPED_TRACE(testing::Message() << opacity << " at " << at.x << "," << at.y);
      auto src = NewMap(7, 9, 32);
      auto dst = NewMap(13, 11, 32);
      FillRandom(src->m, 31);
      FillRandom(dst->m, 32);
      for (int x = 0; x < 7; ++x) Set32(src->m, x, 4, 0);  // a transparent row
      const auto expected = RefBlock(src->m, dst->m, 0, 0, 7, 9, at.x, at.y, false,
                                     [opacity](auto s, auto d) { return RefTransparent(s, d, opacity); });
      src->m.BltTransparentTo(dst->m, at.x, at.y, opacity);
      // An assertion rather than an expectation: the first mismatch ends the test instead of
      // repeating over the 108 combinations.
      ASSERT_EQ(Pixels32(dst->m), expected);
    }
  }
}

TEST(ABitMapBlt, CopiesWithoutBuffersOrIntoOtherDepthsDoNothing) {
  auto src = NewMap(4, 4, 32);
  FillRandom(src->m, 41);
  ABitMap none;
  // The size is set so that an empty area cannot be the reason why nothing is copied.
  none.width = none.height = 4;
  auto eight = NewMap(4, 4, 8);
  const ARect rect = Whole(0, 0, 4, 4);
  const APoint at(0, 0);
  src->m.BltTo(none, 0, 0);
  none.BltTo(src->m, 0, 0);
  src->m.BltTransparentTo(*eight, 0, 0, 65536);
  src->m.BltToAutoOpacity(*eight);
  src->m.BltToAutoOpacity_FlipV(*eight, &rect, &at);
  src->m.BltTo(*eight, &rect, &at);
  // No pixels can be compared for a null window; the check is that the call returns.
  src->m.BltToWindow(nullptr, 0, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(eight->m.pixels[i], 0);
}

}  // namespace
