/*
 * Exercises the operations that place an ARect: moving, sizing, pinning, snapping, scaling,
 * aligning and mapping between frames. Small helpers build inputs and expected values through the
 * same 16.16 conversions, and comparisons are made on raw values, so an error of one 65536th of a
 * unit fails. Several tests carry one rectangle through a chain of calls, so an expectation
 * depends on the state the earlier calls left and the order of the lines matters. The final test
 * swaps hand-picked numbers for a seeded sequence of generated frames.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "geometry/Rect.h"

namespace {

constexpr std::int32_t kOne = 65536;

// The argument type selects the Set overload: ints count whole units, so a left of 1 is stored as
// raw 65536, whereas longs would be stored as raw values.
ARect Whole(int l, int t, int r, int b) {
  ARect rect;
  return rect.Set(l, t, r, b);
}

ARect Floats(float l, float t, float r, float b) {
  ARect rect;
  return rect.Set(l, t, r, b);
}

AVar Fixed(float f) { return AVar::FromFloat(f); }

// EXPECT rather than ASSERT lets one run report every edge that differs.
void ExpectRect(ARect const& actual, ARect const& expected) {
  EXPECT_EQ(actual.left.raw, expected.left.raw);
  EXPECT_EQ(actual.top.raw, expected.top.raw);
  EXPECT_EQ(actual.right.raw, expected.right.raw);
  EXPECT_EQ(actual.bottom.raw, expected.bottom.raw);
}

TEST(ARectPlacement, MovesKeepTheRawSize) {
  ARect r = Floats(1.25f, 2.0f, 4.0f, 7.5f);
  // The size 2.75 by 5.5 is carried along: 10 + 2.75 gives right 12.75 and -3 + 5.5 gives bottom
  // 2.5.
  r.MoveTopLeftTo(Fixed(10.0f), Fixed(-3.0f));
  ExpectRect(r, Floats(10.0f, -3.0f, 12.75f, 2.5f));
  r.MoveTopLeftTo(APoint(0, 0));
  ExpectRect(r, Floats(0.0f, 0.0f, 2.75f, 5.5f));
  // Half the raw width is an arithmetic shift: odd raw widths round down.
  ARect odd;
  odd.Set(0L, 0L, 3L, 5L);
  // Raw width 3 halves to 1 and raw height 5 to 2, so left is 9 and top is 8; the full size is
  // then added back, giving 12 and 13.
  odd.MoveCenterTo(APoint(10L, 10L));
  ExpectRect(odd, ARect().Set(9L, 8L, 12L, 13L));
  r.MoveCenterTo(Fixed(0.0f), Fixed(0.0f));
  ExpectRect(r, Floats(-1.375f, -2.75f, 1.375f, 2.75f));
}

TEST(ARectPlacement, SetSizeVariantsAndTheirEmptinessResult) {
  ARect r = Floats(1.5f, 2.0f, 0.0f, 0.0f);
  // SetSize keeps left and top, and returns true when the resulting rectangle is empty; one zero
  // side is enough.
  EXPECT_TRUE(r.SetSize(0, 5));
  EXPECT_FALSE(r.SetSize(3, 5));
  ExpectRect(r, Floats(1.5f, 2.0f, 4.5f, 7.0f));
  EXPECT_FALSE(r.SetSize(2));
  ExpectRect(r, Floats(1.5f, 2.0f, 3.5f, 4.0f));
  // Long sizes are raw, so this rectangle is only 3/65536 wide and still counts as non-empty.
  EXPECT_FALSE(r.SetSize(3L, 4L));
  EXPECT_EQ(r.right.raw, r.left.raw + 3);
  EXPECT_EQ(r.bottom.raw, r.top.raw + 4);
  EXPECT_TRUE(r.SetSize(0L));
  // Only the size of the argument is used, here 1 by 3; its position at 5, 5 has no effect.
  EXPECT_FALSE(r.SetSize(Whole(5, 5, 6, 8)));
  ExpectRect(r, Floats(1.5f, 2.0f, 2.5f, 5.0f));
  EXPECT_FALSE(r.SetSize(APoint(2, 3)));
  ExpectRect(r, Floats(1.5f, 2.0f, 3.5f, 5.0f));
  AVar h = Fixed(-1.0f);
  // A negative height leaves bottom above top, which also counts as empty.
  EXPECT_TRUE(r.SetSize(Fixed(1.0f), h));
  EXPECT_FALSE(r.SetSize(Fixed(0.5f)));
  ExpectRect(r, Floats(1.5f, 2.0f, 2.0f, 2.5f));
  EXPECT_FALSE(r.SetSize(0.25f, 0.5f));
  ExpectRect(r, Floats(1.5f, 2.0f, 1.75f, 2.5f));
  EXPECT_TRUE(r.SetSize(-1.0f));
  // The float sizes go through left as a float, so they carry its rounding:
  // 0.1 above 3000 is not 0.1 above 0.
  ARect far = Floats(3000.0f, 0.0f, 0.0f, 0.0f);
  // Floats near 3000 are 1/4096 apart, or 16 raw units, so the width comes out as 6560 raw, while
  // the height, measured from 0, truncates 6553.6 to 6553.
  far.SetSize(0.1f, 0.1f);
  EXPECT_EQ(far.right.raw, AVar::FromFloat(3000.0f + 0.1f).raw);
  EXPECT_NE(far.right.raw - far.left.raw, far.bottom.raw - far.top.raw);
}

TEST(ARectPlacement, PinKeepsOneEdgeOnTheBound) {
  const ARect bounds = Whole(0, 0, 20, 20);
  const struct {
    ARect start, pinned;
  } cases[] = {
      {Whole(-5, 2, 5, 30), Whole(0, -8, 10, 20)},   {Whole(15, 15, 25, 25), Whole(10, 10, 20, 20)},
      {Whole(3, 4, 5, 6), Whole(3, 4, 5, 6)},        {Whole(-10, -10, 30, 40), Whole(0, 0, 40, 50)},
      {Whole(5, 5, 30, 40), Whole(-5, -15, 20, 20)},
  };
  for (const auto& c : cases) {
    ARect r = c.start;
    // Pin moves without resizing, axis by axis. A left or top before the bound takes precedence,
    // even if the far side then sticks out: -10..30 becomes 0..40. Otherwise an overshooting right
    // or bottom is brought back: 5..30 becomes -5..20.
    r.Pin(bounds);
    ExpectRect(r, c.pinned);
  }
}

TEST(ARectPlacement, AlignToGridShrinksToWholeCells) {
  ARect r = Floats(1.5f, 9.9f, 17.2f, 30.5f);
  // The argument is a power of two, so cells are 8 units wide. Left and top round up and right and
  // bottom round down: 1.5 goes to 8 and 17.2 to 16.
  r.AlignToGrid(3);
  ExpectRect(r, Whole(8, 16, 16, 24));
  r = Floats(-0.5f, -9.0f, 0.5f, 9.0f);
  // With cells of 4, -0.5 rounds up to 0 and 0.5 down to 0, so a rectangle narrower than a cell
  // can collapse to no width.
  r.AlignToGrid(2);
  ExpectRect(r, Whole(0, -8, 0, 8));
}

TEST(ARectPlacement, ResizeToFitScalesAboutTheOrigin) {
  ARect r = Whole(0, 0, 10, 20);
  // Two units are held back from each target extent, and the smaller ratio wins: 10 / 10 is 1 and
  // 10 / 20 is a half, so the factor is a half.
  EXPECT_EQ(r.ResizeToFit(APoint(12, 12), false).raw, kOne / 2);
  ExpectRect(r, Whole(0, 0, 5, 10));
  r = Whole(10, 10, 13, 13);
  // The ratios are 10 / 3 and 20 / 3, and the first is used. The edges are scaled as well as the
  // size, so 10 becomes 33.33 and ends at 33, and 13 ends at 43.
  const AVar s = r.ResizeToFit(APoint(12, 22), true);
  EXPECT_EQ(s.raw, AVar::Whole(10).raw / 3);
  ExpectRect(r, Whole(33, 33, 43, 43));
  // A zero size has no scale: the factor is the largest positive value and
  // the edges wrap as fixed multiplies do, without trapping.
  r = Whole(0, 0, 0, 10);
  EXPECT_EQ(r.ResizeToFit(APoint(12, 102), false).raw, AVar::Whole(10).raw);
  ExpectRect(r, Whole(0, 0, 0, 100));
  r = Whole(2, 3, 2, 3);
  EXPECT_EQ(r.ResizeToFit(APoint(12, 12), false).raw, INT32_MAX);
}

TEST(ARectPlacement, AlignInsideAndBeside) {
  const ARect square = Whole(0, 0, 4, 4);
  const ARect inner = Whole(0, 0, 9, 9);
  const ARect outer = Whole(10, 10, 19, 19);
  const struct {
    const char* name;
    bool outside;
    ARect ref;
    // Bits combine: 0x02 together with an edge bit centres along the other axis. Centring a side
    // of 4 in 9 leaves 2.5, which ends at 2.
    unsigned long flags;
    // Inside, the margin trims the aligned edge and the opposite edge stays, so right with margin
    // 1 gives 5..8 instead of 5..9. Outside, it is a gap and the size is kept.
    int margin;
    ARect expected;
  } cases[] = {
      {"centre", false, inner, 0x02, 0, Whole(2, 2, 6, 6)},
      {"centre, margin unused", false, inner, 0x02, 3, Whole(2, 2, 6, 6)},
      {"top", false, inner, 0x04, 1, Whole(0, 1, 4, 4)},
      {"right", false, inner, 0x08, 1, Whole(5, 0, 8, 4)},
      {"bottom", false, inner, 0x10, 1, Whole(0, 5, 4, 8)},
      {"left", false, inner, 0x20, 1, Whole(1, 0, 4, 4)},
      {"top wins over bottom", false, inner, 0x14, 0, Whole(0, 0, 4, 4)},
      {"right wins over left", false, inner, 0x28, 0, Whole(5, 0, 9, 4)},
      {"centre along the top", false, inner, 0x06, 0, Whole(2, 0, 6, 4)},
      {"centre along the right", false, inner, 0x0A, 0, Whole(5, 2, 9, 6)},
      {"above", true, outer, 0x04, 1, Whole(0, 5, 4, 9)},
      {"right of", true, outer, 0x08, 1, Whole(20, 0, 24, 4)},
      {"below", true, outer, 0x10, 1, Whole(0, 20, 4, 24)},
      {"left of", true, outer, 0x20, 1, Whole(5, 0, 9, 4)},
      {"centred above", true, outer, 0x06, 1, Whole(12, 5, 16, 9)},
      {"centred left of", true, outer, 0x22, 1, Whole(5, 12, 9, 16)},
      {"lone centre does nothing", true, outer, 0x02, 1, Whole(0, 0, 4, 4)},
  };
  for (const auto& c : cases) {
    // Failures are raised inside ExpectRect, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    ARect r = square;
    if (c.outside) {
      r.AlignOutside(c.ref, c.flags, c.margin);
    } else {
      r.Align(c.ref, c.flags, c.margin);
    }
    ExpectRect(r, c.expected);
  }
}

TEST(ARectPlacement, MapRectTranslatesOrScalesBetweenFrames) {
  ARect r;
  // Same sizes: a plain translation.
  r.MapRect(Whole(1, 2, 3, 4), Whole(0, 0, 10, 10), Whole(100, 200, 110, 210));
  ExpectRect(r, Whole(101, 202, 103, 204));
  // Twice the size: right and bottom are carried from from's right and bottom.
  r.MapRect(Whole(1, 2, 3, 4), Whole(0, 0, 10, 10), Whole(0, 0, 20, 40));
  // Right is 7 short of the source frame's right, which doubles to 14, and 20 - 14 is 6; bottom is
  // 6 short, which becomes 24, and 40 - 24 is 16.
  ExpectRect(r, Whole(2, 8, 6, 16));
  // An empty frame maps everything to nothing.
  r.MapRect(Whole(1, 2, 3, 4), Whole(5, 5, 5, 10), Whole(0, 0, 20, 40));
  ExpectRect(r, Whole(0, 0, 0, 0));
}

// MapRect of the frame itself lands on the target frame whenever the sizes match.
TEST(ARectPlacement, MapRectOfTheFrameGivesTheTargetProperty) {
  std::uint32_t seed = 12345;
  // The unsigned arithmetic wraps at 32 bits by definition, and the fixed seed makes each run
  // produce the same frames, so a reported index can be reproduced.
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range)) - range / 2;
  };
  for (int i = 0; i < 4000; ++i) {
    ARect from;
    from.Set(static_cast<long>(next(1 << 26)), static_cast<long>(next(1 << 26)), 0L, 0L);
    // The mask makes the value non-negative and the added 1 keeps the frame from being empty,
    // since an empty frame would map to zeros. Sizes run from 1 to 2^23 raw, at most 128 units.
    from.right = from.left + AVar::FromRaw(1 + (next(1 << 24) & 0x7FFFFF));
    from.bottom = from.top + AVar::FromRaw(1 + (next(1 << 24) & 0x7FFFFF));
    ARect to = from;
    to += APoint(static_cast<long>(next(1 << 26)), static_cast<long>(next(1 << 26)));
    ARect mapped;
    mapped.MapRect(from, from, to);
    ASSERT_EQ(mapped, to) << i;
  }
}

}  // namespace
