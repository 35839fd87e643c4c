// Fills, masks, darkening and blends against per-channel references.
#include <gtest/gtest.h>

#include <functional>

#include "bitmap/BitMap.h"
#include "bitmap/PixelTestSupport.h"
#include "geometry/Point3D.h"

namespace {

using namespace pixeltest;

// channel k of v divided by 2^n, or 0 for channel 0: the v/2^n term.
int Part(std::uint32_t v, int k, int n) { return k == 0 ? 0 : Ch(v, k) >> n; }

// The Part's formulas, channel by channel.
std::uint32_t RefHalf(std::uint32_t v) { return FromChannels(0, Ch(v, 1) / 2, Ch(v, 2) / 2, Ch(v, 3) / 2); }
// A quarter, truncated, comes off channels 1 to 3, and channel 0 passes through because Part gives
// 0 for it. Truncating the quarter rather than the result matters: 255 gives 255 - 63 = 192,
// whereas 255 * 3 / 4 would give 191.
std::uint32_t RefThreeQuarters(std::uint32_t v) {
  int c[4];
  for (int k = 0; k < 4; ++k) c[k] = Ch(v, k) - Part(v, k, 2);
  return FromChannels(c[0], c[1], c[2], c[3]);
}
// Channel 0 stays p's, since both quarter terms are 0 there. The other channels cannot leave the
// byte range: with p and o at 255 the result is 255 - 63 + 63 = 255.
std::uint32_t RefBlendQtr(std::uint32_t p, std::uint32_t o) {
  int c[4];
  for (int k = 0; k < 4; ++k) c[k] = Ch(p, k) - Part(p, k, 2) + Part(o, k, 2);
  return FromChannels(c[0], c[1], c[2], c[3]);
}
// The shift is 4, so p contributes a sixteenth and o the rest, and channel 0 is taken whole from
// o. For p = 160 and o = 64 a channel becomes 10 + 64 - 4 = 70.
std::uint32_t RefBlend3Qtr(std::uint32_t p, std::uint32_t o) {
  int c[4];
  for (int k = 0; k < 4; ++k) c[k] = Part(p, k, 4) + Ch(o, k) - Part(o, k, 4);
  return FromChannels(c[0], c[1], c[2], c[3]);
}

// Runs the whole-map fills at four depths, then on a depth and a map they must ignore. The value
// is 64 bits wide throughout, and shallower maps take its low bits: 8-bit pixels get 0xEF out of
// 0x...CDEF.
TEST(ABitMapFill, PaintMasksAndZeroAtEveryDepth) {
  struct Case {
    int bits;
    long long value;
    std::vector<std::uint8_t> pixelBytes;  // what one pixel holds after Paint
  };
  // The 16-bit expectation is copied from memory, so it follows the host's byte order. The 32-bit
  // and 64-bit rows spell out their bytes instead: high byte first within a 32-bit word, and the
  // low word before the high one.
  const std::uint16_t sample = 0xBEEF;
  std::vector<std::uint8_t> sampleBytes(2);
  std::memcpy(sampleBytes.data(), &sample, 2);
  const Case cases[] = {
      {8, 0x1234567890ABCDEFLL, {0xEF}},
      {16, 0x123456789012BEEFLL, sampleBytes},
      {32, 0x1234567811223344LL, {0x11, 0x22, 0x33, 0x44}},
      {64, 0x5566778811223344LL, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    auto map = NewMap(5, 3, c.bits);
    map->m.Paint(c.value);
    for (int i = 0; i < 15; ++i) {
      ASSERT_EQ(
          0, std::memcmp(map->m.pixels + i * c.pixelBytes.size(), c.pixelBytes.data(), c.pixelBytes.size()));
    }
    // AND with 0 clears, OR with the value restores, Mask_And with all ones keeps.
    map->m.Mask_And(0);
    for (std::int64_t i = 0; i < map->m.BufferBytes(); ++i) ASSERT_EQ(map->m.pixels[i], 0);
    // The buffer is all zero here, so OR has to reproduce the value exactly. A Mask_And that lost
    // bits of -1 at 64 bits would show up in the compare below.
    map->m.Mask_Or(c.value);
    map->m.Mask_And(-1);
    ASSERT_EQ(0, std::memcmp(map->m.pixels, c.pixelBytes.data(), c.pixelBytes.size()));
    map->m.PaintZero();
    for (std::int64_t i = 0; i < map->m.BufferBytes(); ++i) ASSERT_EQ(map->m.pixels[i], 0);
  }

  // Unsupported depth or no buffer: nothing happens and nothing breaks.
  auto odd = NewMap(3, 3, 24);
  // All ones would leave 0xFF in any byte these calls touched, so the zero check catches even a
  // partial write.
  odd->m.Paint(-1);
  odd->m.Mask_Or(-1);
  for (std::int64_t i = 0; i < odd->m.BufferBytes(); ++i) ASSERT_EQ(odd->m.pixels[i], 0);
  ABitMap empty;
  // The size is set but no buffer was allocated, so a loop bounded by width and height alone would
  // run over a missing buffer.
  empty.width = empty.height = 100;
  empty.Paint(1);
  empty.Mask_And(1);
  empty.PaintZero();
  empty.Darken();
  EXPECT_EQ(empty.Paint(1ul, 0, 0, 10, 10), 0);
}

// A 96-bit pixel is three packed floats, 12 bytes apart. The components are exactly representable
// in binary, so plain equality is enough.
TEST(ABitMapFill, PaintVectorFillsThreeFloatsPerPixel) {
  auto map = NewMap(3, 2, 96);
  FPoint3D v;
  v.x = 1.5f;
  v.y = -2.0f;
  v.z = 0.25f;
  map->m.Paint(v);
  for (int i = 0; i < 6; ++i) {
    float xyz[3];
    std::memcpy(xyz, map->m.pixels + std::int64_t{i} * 12, 12);
    EXPECT_EQ(xyz[0], 1.5f);
    EXPECT_EQ(xyz[1], -2.0f);
    EXPECT_EQ(xyz[2], 0.25f);
  }
  // The vector form must leave a 32-bit map alone, as its pixels have no room for three floats.
  auto wrong = NewMap(3, 2, 32);
  wrong->m.Paint(v);
  EXPECT_EQ(Get32(wrong->m, 0, 0), 0u);
}

// Rectangle operations against a reference that applies fn inside the
// clipped rectangle and leaves everything else.
struct RectCase {
  // Position may be negative or beyond the map, and w and h may be zero or negative, which means
  // an empty rectangle.
  int x, y, w, h;
};
// Chosen for the 23 x 17 map used below: the whole map, an inner part, overhang at both corners, a
// full row and column, the last pixel, and rectangles that are just outside or empty. For example
// {-4, -3, 6, 5} leaves 2 x 2 pixels and {20, 15, 10, 10} leaves 3 x 2.
const RectCase kRects[] = {
    {0, 0, 23, 17}, {3, 2, 5, 4},  {-4, -3, 6, 5}, {20, 15, 10, 10}, {-100, 5, 200, 1}, {22, 16, 1, 1},
    {23, 0, 5, 5},  {0, 17, 5, 5}, {5, 5, 0, 3},   {5, 5, -2, 3},    {-30, -30, 5, 5},  {2, -1, 1, 100},
};

// op changes a freshly filled map for each rectangle, and ref computes the expected value from the
// pixel's old value. A failed ASSERT leaves this helper alone, so the calling test carries on with
// its next operation.
void ExpectRectOp(const std::function<void(ABitMap&, const RectCase&)>& op,
                  const std::function<std::uint32_t(std::uint32_t)>& ref) {
  for (const RectCase& r : kRects) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    auto map = NewMap(23, 17, 32);
    FillRandom(map->m, 7 + r.x * 31 + r.y);
    const std::vector<std::uint32_t> before = Pixels32(map->m);
    op(map->m, r);
    for (int y = 0; y < 17; ++y) {
      for (int x = 0; x < 23; ++x) {
        // The 64-bit sums keep x + w from overflowing. With w or h at zero or below no pixel
        // satisfies both bounds, so the whole map must stay unchanged.
        const bool inside =
            x >= r.x && x < std::int64_t{r.x} + r.w && y >= r.y && y < std::int64_t{r.y} + r.h;
        const std::uint32_t was = before[y * 23 + x];
        ASSERT_EQ(Get32(map->m, x, y), inside ? ref(was) : was) << x << "," << y;
      }
    }
  }
}

TEST(ABitMapFill, RectanglePaintAndAddClipToTheMap) {
  ExpectRectOp([](ABitMap& m, const RectCase& r) { m.Paint(0xCAFEF00Dul, r.x, r.y, r.w, r.h); },
               [](std::uint32_t) { return 0xCAFEF00Du; });
  // Additions carry from channel to channel and wrap at 32 bits.
  ExpectRectOp([](ABitMap& m, const RectCase& r) { m.Mask_Add(0x010000FFul, r.x, r.y, r.w, r.h); },
               [](std::uint32_t v) { return v + 0x010000FFu; });
  auto map = NewMap(4, 4, 32);
  // The return value counts the pixels left after clipping: columns and rows 0 to 1 here, and 2 to
  // 3 in the next call, so 4 each time.
  EXPECT_EQ(map->m.Paint(1ul, -1, -1, 3, 3), 4);
  EXPECT_EQ(map->m.Paint(1ul, 2, 2, 100, 100), 4);
  map->m.Paint(0xFFFFFFFFll);
  map->m.Mask_Add(2ul);
  EXPECT_EQ(Get32(map->m, 3, 3), 1u);
}

// Darken halves 0x80 to 0x40 and clears channel 0. DarkenQtr gives 128 - 32 = 96 = 0x60 and keeps
// channel 0. The pixel is set again in between because both work in place.
TEST(ABitMapDarken, PartExamples) {
  auto map = NewMap(1, 1, 32);
  Set32(map->m, 0, 0, 0xFF808080);
  map->m.Darken();
  EXPECT_EQ(Get32(map->m, 0, 0), 0x00404040u);
  Set32(map->m, 0, 0, 0xFF808080);
  map->m.DarkenQtr(0, 0, 1, 1);
  EXPECT_EQ(Get32(map->m, 0, 0), 0xFF606060u);
}

TEST(ABitMapDarken, RectangleFormsMatchThePerChannelFormulas) {
  ExpectRectOp([](ABitMap& m, const RectCase& r) { m.Darken(r.x, r.y, r.w, r.h); }, RefHalf);
  ExpectRectOp([](ABitMap& m, const RectCase& r) { m.DarkenQtr(r.x, r.y, r.w, r.h); }, RefThreeQuarters);
  // pixel + add - pixel/4 as whole numbers, except the kept value.
  const std::uint32_t add = 0x01FF0102;
  // The kept value is 0, so a zero pixel must not turn into add. The 0xFF in channel 1 of add
  // makes carries into channel 0 common, which a channel-by-channel addition would get wrong.
  ExpectRectOp([&](ABitMap& m, const RectCase& r) { m.DarkenAndAdd(add, r.x, r.y, r.w, r.h, 0ul); },
               [&](std::uint32_t v) -> std::uint32_t {
                 return v == 0u ? v : v + add - FromChannels(0, Part(v, 1, 2), Part(v, 2, 2), Part(v, 3, 2));
               });
}

TEST(ABitMapDarken, DarkenAndAddKeepsTheKeptValueAndSwitchReplacesOne) {
  auto map = NewMap(4, 3, 32);
  map->m.Paint(0x00102030ll);
  Set32(map->m, 1, 1, 0x11111111);
  map->m.DarkenAndAdd(0x01000000ul, 0, 0, 4, 3, 0x11111111ul);
  EXPECT_EQ(Get32(map->m, 1, 1), 0x11111111u);
  // The quarters of 0x10, 0x20 and 0x30 are 4, 8 and 0x0C, so the pixel becomes 0x010C1824.
  EXPECT_EQ(Get32(map->m, 0, 0), 0x01102030u - 0x0004080Cu);

  // 0 for w or h is the whole map.
  map->m.Switch(0x11111111ul, 0xABCDEF01ul, 0, 0, 0, 0);
  EXPECT_EQ(Get32(map->m, 1, 1), 0xABCDEF01u);
  map->m.Switch(0xABCDEF01ul, 5ul, 2, 0, 0, 0);  // from column 2 on: (1, 1) is outside
  EXPECT_EQ(Get32(map->m, 1, 1), 0xABCDEF01u);
  Set32(map->m, 0, 1, 0xABCDEF01);
  map->m.Switch(0xABCDEF01ul, 5ul, -1, 1, 2, 1);  // clipped to (0, 1) alone
  EXPECT_EQ(Get32(map->m, 0, 1), 5u);
  EXPECT_EQ(Get32(map->m, 1, 1), 0xABCDEF01u);
}

TEST(ABitMapDarken, WholeMapOperationsMatchReferencesOnRandomMaps) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    auto a = NewMap(23, 17, 32);
    auto b = NewMap(23, 17, 32);
    FillRandom(a->m, seed);
    FillRandom(b->m, seed + 100);
    const std::vector<std::uint32_t> pa = Pixels32(a->m), pb = Pixels32(b->m);

    // Copies a into a new map for each operation, so the order of the checks does not matter and
    // pa stays valid as the input. ref receives b's pixel too, which the one-map operations
    // ignore.
    auto check = [&](const char* name, const std::function<void(ABitMap&)>& op,
                     const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& ref) {
      SCOPED_TRACE(name);
      auto m = NewMap(23, 17, 32);
      std::memcpy(m->m.pixels, a->m.pixels, std::size_t{23} * 17 * 4);
      op(m->m);
      const std::vector<std::uint32_t> out = Pixels32(m->m);
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ref(pa[i], pb[i])) << i;
    };
    check(
        "Darken", [](ABitMap& m) { m.Darken(); }, [](std::uint32_t p, std::uint32_t) { return RefHalf(p); });
    check(
        "BlendQtrIntensiy", [&](ABitMap& m) { m.BlendQtrIntensiy(b->m); }, RefBlendQtr);
    check(
        "Blend3QtrIntensiy", [&](ABitMap& m) { m.Blend3QtrIntensiy(b->m); }, RefBlend3Qtr);
    check(
        "Mask_And", [](ABitMap& m) { m.Mask_And(0x0F0FF0F0ll); },
        [](std::uint32_t p, std::uint32_t) { return p & 0x0F0FF0F0u; });
    check(
        "Mask_Or", [](ABitMap& m) { m.Mask_Or(0x81422418ll); },
        [](std::uint32_t p, std::uint32_t) { return p | 0x81422418u; });
    check(
        "Mask_Add", [](ABitMap& m) { m.Mask_Add(0x80FF0101ul); },
        [](std::uint32_t p, std::uint32_t) { return p + 0x80FF0101u; });
  }
}

TEST(ABitMapBlend, MapsOfDifferentSizesBlendOverTheCommonArea) {
  // 7 x 5 blended with 4 x 9: only columns 0-3 of rows 0-4 change.
  auto a = NewMap(7, 5, 32);
  auto b = NewMap(4, 9, 32);
  FillRandom(a->m, 11);
  FillRandom(b->m, 12);
  const std::vector<std::uint32_t> before = Pixels32(a->m);
  a->m.BlendQtrIntensiy(b->m);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const std::uint32_t was = before[y * 7 + x];
      // Reading b after the blend is valid because b is the source and is changed only further
      // down.
      EXPECT_EQ(Get32(a->m, x, y), x < 4 ? RefBlendQtr(was, Get32(b->m, x, y)) : was);
    }
  }
  // The other way round: the larger map is read only where the smaller is.
  const std::vector<std::uint32_t> bBefore = Pixels32(b->m);
  // a already holds the result of the first blend, so the expectation below reads a's current
  // pixels and not the earlier snapshot.
  b->m.Blend3QtrIntensiy(a->m);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t was = bBefore[y * 4 + x];
      EXPECT_EQ(Get32(b->m, x, y), y < 5 ? RefBlend3Qtr(was, Get32(a->m, x, y)) : was);
    }
  }
  // A cropped map is addressed through its buffer only: a 9 x 9 image with
  // a 3 x 2 stored area blends 3 x 2 pixels.
  auto cropped = NewCropped(9, 9, 1, 2, 3, 5, 32, 0);
  FillRandom(cropped->m, 13);
  const std::vector<std::uint32_t> cBefore = Pixels32(cropped->m);
  // Buffer pixel (0, 0) is paired with a's (0, 0), although it stands for an inner place of the 9
  // x 9 image. Margins play no part in a blend.
  cropped->m.BlendQtrIntensiy(a->m);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(Get32(cropped->m, x, y), RefBlendQtr(cBefore[y * 3 + x], Get32(a->m, x, y)));
  }
}

// Covers a source of another depth, a source with a size but no buffer, and an 8-bit destination.
// In the last case a's random pixels would show as non-zero bytes if the blend went ahead.
TEST(ABitMapBlend, RefusedDepthsAndMissingBuffersChangeNothing) {
  auto a = NewMap(4, 4, 32);
  FillRandom(a->m, 3);
  const std::vector<std::uint32_t> before = Pixels32(a->m);
  auto eight = NewMap(4, 4, 8);
  ABitMap none;
  none.width = none.height = 4;
  a->m.BlendQtrIntensiy(eight->m);
  a->m.Blend3QtrIntensiy(none);
  EXPECT_EQ(Pixels32(a->m), before);
  eight->m.Darken();
  eight->m.BlendQtrIntensiy(a->m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(eight->m.pixels[i], 0);
}

}  // namespace
