/*
 * Covers how APoint and ARect are built, measured and converted. Two ways of measuring run through
 * the tests: Width, Height and Area work on the integer parts of the edges, while Size subtracts
 * raw values and keeps the fraction, so the two can disagree for the same rectangle. Inverted
 * rectangles go through the same arithmetic and give signed results.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "geometry/Point.h"
#include "geometry/Rect.h"

namespace {

constexpr std::int32_t kOne = 65536;

ARect MakeRect(float l, float t, float r, float b) {
  ARect rect;
  return rect.Set(l, t, r, b);
}

TEST(APoint, ConstructorsTakeRawLongsOrWholeInts) {
  // The L suffix changes the unit: 3L is 3/65536 of a unit, while a plain 3 is three whole units.
  const APoint raw(3L, -5L);
  EXPECT_EQ(raw.x.raw, 3);
  EXPECT_EQ(raw.y.raw, -5);
  const APoint whole(3, -5);
  EXPECT_EQ(whole.x.raw, 3 * kOne);
  EXPECT_EQ(whole.y.raw, -5 * kOne);
}

TEST(APoint, AngleIsAFractionOfATurnFromPlusY) {
  const struct {
    int x, y;
    std::int32_t raw;
  } cases[] = {{1, 0, 16384}, {0, 1, 0}, {-1, 0, -16384}, {0, -1, 32768}, {5, 5, 8192}};
  // A full turn is 65536, so +x is a quarter, 16384, and the diagonal an eighth, 8192. Angles
  // towards -x are negative, and the half turn at -y is reported as +32768, not -32768.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const APoint p(c.x, c.y);
    EXPECT_EQ(p.Angle().raw, c.raw);
    EXPECT_EQ(p.FAngle().raw, c.raw);
  }
  EXPECT_FLOAT_EQ(APoint(3, -4).FMagnitude(), 5.0f);
}

TEST(APoint, PinKeepsThePointAWholeUnitInsideRightAndBottom) {
  const ARect box = MakeRect(1.0f, 2.0f, 10.0f, 20.0f);
  const struct {
    float x, y, pinnedX, pinnedY;
  } cases[] = {{0.5f, 1.0f, 1.0f, 2.0f},
               {9.5f, 19.25f, 9.0f, 19.0f},
               {5.5f, 7.25f, 5.5f, 7.25f},
               {9.0f, 19.0f, 9.0f, 19.0f},
               {30.0f, -3.0f, 9.0f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    APoint p(AVar::FromFloat(c.x), AVar::FromFloat(c.y));
    // The upper limits are right - 1 and bottom - 1, here 9 and 19, so 9.5 is pulled back to 9
    // although it lies inside the box. The axes are handled independently, as 30, -3 shows.
    p.Pin(box);
    EXPECT_EQ(p.x.raw, AVar::FromFloat(c.pinnedX).raw);
    EXPECT_EQ(p.y.raw, AVar::FromFloat(c.pinnedY).raw);
  }
}

TEST(ARect, MeasuresUseIntegerPartsAndSizeUsesRawDifferences) {
  const ARect r = MakeRect(1.5f, 0.0f, 3.25f, 1.0f);
  // The integer parts are 3 and 1, so the width is 2 even though the raw difference is only 1.75.
  EXPECT_EQ(r.Width(), 2);
  EXPECT_EQ(r.Height(), 1);
  EXPECT_EQ(r.Area(), 2);
  EXPECT_EQ(r.Size().x.raw, AVar::FromFloat(1.75f).raw);
  EXPECT_EQ(r.Size().y.raw, kOne);
  APoint p(0, 0);
  p = r;
  EXPECT_EQ(p, r.Size());
  // The explicit cast yields the whole-unit measures, 2 by 1, unlike the assignment above, which
  // takes the fractional Size.
  const APoint whole = static_cast<APoint>(r);
  EXPECT_EQ(whole.x.raw, 2 * kOne);
  const IPoint ip = static_cast<IPoint>(r);
  EXPECT_EQ(ip.x, 2);
  EXPECT_EQ(ip.y, 1);

  // The widest rectangle's area does not fit 32 bits.
  ARect widest;
  widest.Set(static_cast<long>(INT32_MIN), static_cast<long>(INT32_MIN), static_cast<long>(INT32_MAX),
             static_cast<long>(INT32_MAX));
  // The integer parts run from -32768 to 32767, and the area, 4294836225, needs the 64-bit result.
  EXPECT_EQ(widest.Width(), 65535);
  EXPECT_EQ(widest.Area(), std::int64_t{65535} * 65535);
}

TEST(ARect, InvertedRectanglesAreMeasuredAllTheSame) {
  const struct {
    float l, t, r, b;
    int width, height;
  } cases[] = {
      {3.25f, 0.0f, 1.5f, 1.0f, -2, 1}, {1.75f, 0.0f, 1.25f, 1.0f, 0, 1}, {0.0f, 5.5f, 4.0f, -2.5f, 4, -8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << " " << c.t << " " << c.r << " " << c.b);
    const ARect r = MakeRect(c.l, c.t, c.r, c.b);
    // IsInverted looks at the edges themselves: 1.75 to 1.25 is inverted although both integer
    // parts are 1 and the width is 0. From 5.5 to -2.5 the height is -3 - 5, or -8.
    EXPECT_TRUE(r.IsInverted());
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.Width(), c.width);
    EXPECT_EQ(r.Height(), c.height);
    EXPECT_EQ(r.Area(), std::int64_t{c.width} * c.height);
    EXPECT_EQ(r.Size().x.raw, AVar::FromFloat(c.r - c.l).raw);
  }
}

TEST(ARect, ConversionsAndFloor) {
  const ARect r = MakeRect(-0.5f, 1.5f, 2.75f, -1.25f);
  // The conversion rounds towards minus infinity, not zero, so -0.5 becomes -1 and -1.25 becomes
  // -2. Floor applies the same rounding in place.
  const IRect i = static_cast<IRect>(r);
  EXPECT_EQ(i.left, -1);
  EXPECT_EQ(i.top, 1);
  EXPECT_EQ(i.right, 2);
  EXPECT_EQ(i.bottom, -2);

  ARect floored = r;
  floored.Floor();
  EXPECT_EQ(floored, MakeRect(-1.0f, 1.0f, 2.0f, -2.0f));

  ARect fromInts;
  fromInts = IRect{1, -2, 3, 4};
  EXPECT_EQ(fromInts, MakeRect(1.0f, -2.0f, 3.0f, 4.0f));
  ARect fromPoint;
  // A point assigned to a rectangle becomes its right and bottom, with left and top at 0.
  fromPoint = APoint(AVar::FromFloat(2.5f), AVar::Whole(7));
  EXPECT_EQ(fromPoint, MakeRect(0.0f, 0.0f, 2.5f, 7.0f));
  ARect raw;
  raw.Set(1L, 2L, 3L, 4L);
  EXPECT_EQ(raw.bottom.raw, 4);
  ARect whole;
  whole.Set(1, 2, 3, 4);
  EXPECT_EQ(whole.bottom.raw, 4 * kOne);
  ARect copy;
  copy.Set(whole);
  EXPECT_EQ(copy, whole);
}

}  // namespace
