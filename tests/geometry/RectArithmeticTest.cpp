/*
 * Checks the arithmetic of ARect on its raw edge values, in which 65536 stands for one whole unit.
 * Most tests are tables: a row holds a label, an operation written as a captureless lambda or a
 * ready result, and the four raw edges it must give. A loop runs the rows and hands the outcome to
 * ExpectRaw, which compares integers, so no rounding can hide a wrong bit. The first tests fix
 * which rule goes with which operand kind and which operand reaches which edge. The last two cover
 * the limits: wrapping, truncation, saturation, NaN and division by zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

#include "geometry/Rect.h"

namespace {

// One whole unit in raw form, with 16 fraction bits below it. Halves and quarters are therefore
// exact: kOne / 4 is 16384.
constexpr std::int32_t kOne = 65536;

// Expected or starting edges as raw integers, in the order left, top, right, bottom. The tables
// fill it by position, so the field order must not change.
struct Raw4 {
  std::int32_t l, t, r, b;
};

// Goes through AVar::FromRaw so that the numbers reach the edges unscaled. Passing the bare
// integers to Set, as Whole does, would count them as whole units.
ARect FromRaw(Raw4 v) {
  ARect rect;
  rect.Set(AVar::FromRaw(v.l), AVar::FromRaw(v.t), AVar::FromRaw(v.r), AVar::FromRaw(v.b));
  return rect;
}

ARect Whole(int l, int t, int r, int b) {
  ARect rect;
  return rect.Set(l, t, r, b);
}

// Uses EXPECT rather than ASSERT so that one wrong edge does not keep the other three from being
// reported.
void ExpectRaw(ARect const& r, Raw4 v) {
  EXPECT_EQ(r.left.raw, v.l);
  EXPECT_EQ(r.top.raw, v.t);
  EXPECT_EQ(r.right.raw, v.r);
  EXPECT_EQ(r.bottom.raw, v.b);
}

// The products are 32-bit, so arguments must stay within -32768 to 32767; 32768 * 65536 would
// already overflow.
Raw4 WholeRaw(int l, int t, int r, int b) { return {l * kOne, t * kOne, r * kOne, b * kOne}; }

AVar Fixed(float f) { return AVar::FromFloat(f); }

// The same operand value means different things by its kind: an int adds
// whole units but multiplies as a plain factor, a long is raw.
TEST(ARectArithmetic, EachOperandKindFollowsItsOwnRule) {
  // The zero left and top of base show that adding moves them while scaling leaves them at zero.
  // unit has no zero edge, so a factor must show on all four.
  const ARect base = Whole(0, 0, 10, 10);
  const ARect unit = Whole(1, 1, 2, 2);
  const struct {
    const char* name;
    // The rectangle is passed by value, so the compound operator changes a copy and base and unit
    // keep their values for later rows.
    ARect (*apply)(ARect);
    ARect start;
    // Worked row: the long 32768 is 0.5 in raw form, so an edge of 1 gives (65536 * 32768) >> 16 =
    // 32768, or kOne / 2. As an int, the same 32768 would be a plain factor.
    Raw4 expected;
  } cases[] = {
      {"+= int 3", [](ARect r) { return r += 3; }, base, WholeRaw(3, 3, 13, 13)},
      {"-= int 3", [](ARect r) { return r -= 3; }, base, WholeRaw(-3, -3, 7, 7)},
      {"*= int 3", [](ARect r) { return r *= 3; }, base, WholeRaw(0, 0, 30, 30)},
      {"/= int 2", [](ARect r) { return r /= 2; }, base, WholeRaw(0, 0, 5, 5)},
      {"+= long 3", [](ARect r) { return r += 3L; }, base, {3, 3, 10 * kOne + 3, 10 * kOne + 3}},
      {"-= long 3", [](ARect r) { return r -= 3L; }, base, {-3, -3, 10 * kOne - 3, 10 * kOne - 3}},
      {"*= long 0.5", [](ARect r) { return r *= 32768L; }, unit, {kOne / 2, kOne / 2, kOne, kOne}},
      {"/= long 2.0", [](ARect r) { return r /= 2L * kOne; }, unit, {kOne / 2, kOne / 2, kOne, kOne}},
      {"+= float 0.5",
       [](ARect r) { return r += 0.5f; },
       base,
       {kOne / 2, kOne / 2, 10 * kOne + kOne / 2, 10 * kOne + kOne / 2}},
      {"-= float 0.5",
       [](ARect r) { return r -= 0.5f; },
       unit,
       {kOne / 2, kOne / 2, kOne * 3 / 2, kOne * 3 / 2}},
      {"*= float 0.5", [](ARect r) { return r *= 0.5f; }, unit, {kOne / 2, kOne / 2, kOne, kOne}},
      {"/= float 0.5", [](ARect r) { return r /= 0.5f; }, unit, WholeRaw(2, 2, 4, 4)},
      {"+= AVar 1.5",
       [](ARect r) { return r += Fixed(1.5f); },
       unit,
       {kOne * 5 / 2, kOne * 5 / 2, kOne * 7 / 2, kOne * 7 / 2}},
      {"-= AVar 1.5",
       [](ARect r) { return r -= Fixed(1.5f); },
       unit,
       {-kOne / 2, -kOne / 2, kOne / 2, kOne / 2}},
      {"*= AVar 0.5", [](ARect r) { return r *= Fixed(0.5f); }, unit, {kOne / 2, kOne / 2, kOne, kOne}},
      {"/= AVar 2.0", [](ARect r) { return r /= Fixed(2.0f); }, unit, {kOne / 2, kOne / 2, kOne, kOne}},
      {"+= APoint", [](ARect r) { return r += APoint(1, 2); }, base, WholeRaw(1, 2, 11, 12)},
      {"-= APoint", [](ARect r) { return r -= APoint(1, 2); }, base, WholeRaw(-1, -2, 9, 8)},
      {"*= APoint", [](ARect r) { return r *= APoint(2, 3); }, unit, WholeRaw(2, 3, 4, 6)},
      {"/= APoint", [](ARect r) { return r /= APoint(2, 4); }, Whole(4, 4, 8, 8), WholeRaw(2, 1, 4, 2)},
      {"+= ARect", [](ARect r) { return r += Whole(1, 2, 3, 4); }, base, WholeRaw(1, 2, 13, 14)},
      {"-= ARect", [](ARect r) { return r -= Whole(1, 2, 3, 4); }, base, WholeRaw(-1, -2, 7, 6)},
      {"*= ARect", [](ARect r) { return r *= Whole(1, 2, 3, 4); }, unit, WholeRaw(1, 2, 6, 8)},
      {"/= ARect", [](ARect r) { return r /= Whole(1, 2, 4, 8); }, Whole(8, 8, 8, 8), WholeRaw(8, 4, 2, 1)},
  };
  for (const auto& c : cases) {
    // Failures are raised on the same few lines of ExpectRaw for every row, so the label is what
    // tells which row failed.
    SCOPED_TRACE(c.name);
    ExpectRaw(c.apply(c.start), c.expected);
  }
}

// With two operands the first goes to left and right and the second to top and bottom; with four
// they go to left, top, right, bottom in turn. From edges 1, 1, 2, 2, Mul(2, 3) gives 2, 3, 4, 6,
// while Div(1, 2, 4, 8) gives 1, 1/2, 1/2, 1/4. Integer division works on the raw value, so it
// keeps fractions: 65536 / 4 is 16384. The type of the arguments picks the overload, which is why
// the long rows carry an L or long{kOne} on each argument.
TEST(ARectArithmetic, NamedOperationsPairOrSpreadTheirOperands) {
  const ARect unit = Whole(1, 1, 2, 2);
  const struct {
    const char* name;
    // Works in place and drops whatever the method returns, so the check reads the rectangle
    // itself.
    void (*apply)(ARect&);
    Raw4 expected;
  } cases[] = {
      {"Add(int h, v)", [](ARect& r) { r.Add(1, 2); }, WholeRaw(2, 3, 3, 4)},
      {"Add(int a, b, c, d)", [](ARect& r) { r.Add(1, 2, 3, 4); }, WholeRaw(2, 3, 5, 6)},
      {"Sub(int h, v)", [](ARect& r) { r.Sub(1, 2); }, WholeRaw(0, -1, 1, 0)},
      {"Sub(int a, b, c, d)", [](ARect& r) { r.Sub(1, 2, 3, 4); }, WholeRaw(0, -1, -1, -2)},
      {"Mul(int h, v)", [](ARect& r) { r.Mul(2, 3); }, WholeRaw(2, 3, 4, 6)},
      {"Mul(int a, b, c, d)", [](ARect& r) { r.Mul(1, 2, 3, 4); }, WholeRaw(1, 2, 6, 8)},
      {"Div(int h, v)", [](ARect& r) { r.Div(2, 4); }, {kOne / 2, kOne / 4, kOne, kOne / 2}},
      {"Div(int a, b, c, d)", [](ARect& r) { r.Div(1, 2, 4, 8); }, {kOne, kOne / 2, kOne / 2, kOne / 4}},
      {"Add(long h, v)", [](ARect& r) { r.Add(1L, 2L); }, {kOne + 1, kOne + 2, 2 * kOne + 1, 2 * kOne + 2}},
      {"Add(long a, b, c, d)",
       [](ARect& r) { r.Add(1L, 2L, 3L, 4L); },
       {kOne + 1, kOne + 2, 2 * kOne + 3, 2 * kOne + 4}},
      {"Sub(long h, v)", [](ARect& r) { r.Sub(1L, 2L); }, {kOne - 1, kOne - 2, 2 * kOne - 1, 2 * kOne - 2}},
      {"Sub(long a, b, c, d)",
       [](ARect& r) { r.Sub(1L, 2L, 3L, 4L); },
       {kOne - 1, kOne - 2, 2 * kOne - 3, 2 * kOne - 4}},
      {"Mul(long h, v)", [](ARect& r) { r.Mul(2L * kOne, 3L * kOne); }, WholeRaw(2, 3, 4, 6)},
      {"Mul(long a, b, c, d)", [](ARect& r) { r.Mul(long{kOne}, 2L * kOne, 3L * kOne, 4L * kOne); },
       WholeRaw(1, 2, 6, 8)},
      {"Div(long h, v)", [](ARect& r) { r.Div(2L * kOne, 4L * kOne); }, {kOne / 2, kOne / 4, kOne, kOne / 2}},
      {"Div(long a, b, c, d)",
       [](ARect& r) { r.Div(long{kOne}, 2L * kOne, 4L * kOne, 8L * kOne); },
       {kOne, kOne / 2, kOne / 2, kOne / 4}},
      {"Add(float h, v)",
       [](ARect& r) { r.Add(0.25f, 0.5f); },
       {kOne * 5 / 4, kOne * 3 / 2, kOne * 9 / 4, kOne * 5 / 2}},
      {"Add(float a, b, c, d)",
       [](ARect& r) { r.Add(0.25f, 0.5f, 0.75f, 1.0f); },
       {kOne * 5 / 4, kOne * 3 / 2, kOne * 11 / 4, 3 * kOne}},
      {"Sub(float h, v)",
       [](ARect& r) { r.Sub(0.25f, 0.5f); },
       {kOne * 3 / 4, kOne / 2, kOne * 7 / 4, kOne * 3 / 2}},
      {"Sub(float a, b, c, d)",
       [](ARect& r) { r.Sub(0.25f, 0.5f, 0.75f, 1.0f); },
       {kOne * 3 / 4, kOne / 2, kOne * 5 / 4, kOne}},
      {"Mul(float h, v)", [](ARect& r) { r.Mul(2.0f, 0.5f); }, {2 * kOne, kOne / 2, 4 * kOne, kOne}},
      {"Mul(float a, b, c, d)", [](ARect& r) { r.Mul(1.0f, 2.0f, 3.0f, 4.0f); }, WholeRaw(1, 2, 6, 8)},
      {"Div(float h, v)", [](ARect& r) { r.Div(2.0f, 0.5f); }, {kOne / 2, 2 * kOne, kOne, 4 * kOne}},
      {"Div(float a, b, c, d)",
       [](ARect& r) { r.Div(1.0f, 2.0f, 4.0f, 8.0f); },
       {kOne, kOne / 2, kOne / 2, kOne / 4}},
      {"Add(AVar h, v)",
       [](ARect& r) { r.Add(Fixed(0.25f), Fixed(0.5f)); },
       {kOne * 5 / 4, kOne * 3 / 2, kOne * 9 / 4, kOne * 5 / 2}},
      {"Add(AVar a, b, c, d)", [](ARect& r) { r.Add(Fixed(1), Fixed(2), Fixed(3), Fixed(4)); },
       WholeRaw(2, 3, 5, 6)},
      {"Sub(AVar h, v)", [](ARect& r) { r.Sub(Fixed(1), Fixed(2)); }, WholeRaw(0, -1, 1, 0)},
      {"Sub(AVar a, b, c, d)", [](ARect& r) { r.Sub(Fixed(1), Fixed(2), Fixed(3), Fixed(4)); },
       WholeRaw(0, -1, -1, -2)},
      {"Mul(AVar h, v)", [](ARect& r) { r.Mul(Fixed(2), Fixed(3)); }, WholeRaw(2, 3, 4, 6)},
      {"Mul(AVar a, b, c, d)", [](ARect& r) { r.Mul(Fixed(1), Fixed(2), Fixed(3), Fixed(4)); },
       WholeRaw(1, 2, 6, 8)},
      {"Div(AVar h, v)", [](ARect& r) { r.Div(Fixed(2), Fixed(4)); }, {kOne / 2, kOne / 4, kOne, kOne / 2}},
      {"Div(AVar a, b, c, d)",
       [](ARect& r) { r.Div(Fixed(1), Fixed(2), Fixed(4), Fixed(8)); },
       {kOne, kOne / 2, kOne / 2, kOne / 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row; otherwise the operations would pile up from one row to the next.
    ARect r = unit;
    c.apply(r);
    ExpectRaw(r, c.expected);
  }
}

TEST(ARectArithmetic, TwoOperandOperatorsReturnANewRectangle) {
  const ARect unit = Whole(1, 1, 2, 2);
  // z is far from the other values, so it would stand out if it leaked into an edge.
  const APoint3D p3{AVar::Whole(1), AVar::Whole(2), AVar::Whole(99)};
  const struct {
    const char* name;
    // Computed while the table is being built, so all the operators have already run before the
    // loop starts comparing.
    ARect result;
    Raw4 expected;
  } cases[] = {
      {"+ APoint3D ignores z", unit + p3, WholeRaw(2, 3, 3, 4)},
      {"- APoint3D ignores z", unit - p3, WholeRaw(0, -1, 1, 0)},
      {"+ APoint", unit + APoint(1, 2), WholeRaw(2, 3, 3, 4)},
      {"- APoint", unit - APoint(1, 2), WholeRaw(0, -1, 1, 0)},
      {"+ ARect", unit + Whole(1, 2, 3, 4), WholeRaw(2, 3, 5, 6)},
      {"- ARect", unit - Whole(1, 2, 3, 4), WholeRaw(0, -1, -1, -2)},
      {"+ AVar", unit + Fixed(0.5f), {kOne * 3 / 2, kOne * 3 / 2, kOne * 5 / 2, kOne * 5 / 2}},
      {"- AVar", unit - Fixed(0.5f), {kOne / 2, kOne / 2, kOne * 3 / 2, kOne * 3 / 2}},
      {"* APoint", unit * APoint(2, 3), WholeRaw(2, 3, 4, 6)},
      {"* ARect", unit * Whole(1, 2, 3, 4), WholeRaw(1, 2, 6, 8)},
      {"* AVar", unit * Fixed(0.5f), {kOne / 2, kOne / 2, kOne, kOne}},
      {"/ APoint", unit / APoint(2, 4), {kOne / 2, kOne / 4, kOne, kOne / 2}},
      {"/ ARect", unit / Whole(1, 2, 4, 8), {kOne, kOne / 2, kOne / 2, kOne / 4}},
      {"/ AVar", unit / Fixed(2.0f), {kOne / 2, kOne / 2, kOne, kOne}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRaw(c.result, c.expected);
  }
  // Every row above used unit as its left operand, so this one check shows that none of those
  // operators wrote to it.
  ExpectRaw(unit, WholeRaw(1, 1, 2, 2));
  // Scaling is about the origin, not the rectangle's corner.
  ExpectRaw(Whole(10, 10, 20, 20) * Fixed(2.0f), WholeRaw(20, 20, 40, 40));
}

TEST(ARectArithmetic, IntegerArithmeticWrapsAndTruncates) {
  ARect r = FromRaw({-1, INT32_MAX, INT32_MIN, 0x40000000});
  // Doubling keeps the low 32 bits: INT32_MAX becomes 0xFFFFFFFE, which is -2, INT32_MIN becomes
  // 0, and 0x40000000 becomes 0x80000000, which is INT32_MIN.
  r *= 2;
  ExpectRaw(r, {-2, -2, 0, INT32_MIN});
  r = FromRaw({-3, 3, -1, 1});
  // Division rounds toward zero, so -3 gives -1 and -1 gives 0. An arithmetic right shift would
  // give -2 and -1 instead.
  r /= 2;
  ExpectRaw(r, {-1, 1, 0, 0});
  // The one integer quotient beyond the range wraps instead of trapping.
  r = FromRaw({INT32_MIN, INT32_MIN, 5, -5});
  // INT32_MIN / -1 is 2147483648, which wraps back to INT32_MIN. The top edge divides by 1 for
  // comparison, and the last two show ordinary sign changes.
  r.Div(-1, 1, -1, -1);
  ExpectRaw(r, {INT32_MIN, INT32_MIN, -5, 5});
  r = FromRaw({INT32_MAX, INT32_MIN, 0, 0});
  // The int 1 adds 65536 raw, so INT32_MAX wraps to INT32_MIN + 65535.
  r += 1;
  ExpectRaw(r, {INT32_MIN + kOne - 1, INT32_MIN + kOne, kOne, kOne});
  r = FromRaw({INT32_MAX, 0, 0, 0});
  r += 1L;
  EXPECT_EQ(r.left.raw, INT32_MIN);
  // A long operand is a raw value: only its low 32 bits count.
  r = Whole(1, 1, 1, 1);
  // Needs a long of 64 bits, since shifting a 32-bit long by 32 is undefined.
  r += (1L << 32) + 5;
  EXPECT_EQ(r.left.raw, kOne + 5);
  // The fixed divide of extreme values saturates instead of overflowing.
  r = FromRaw({INT32_MIN, INT32_MAX, 1, -1});
  // Raw 1 is 1/65536, so dividing by it multiplies by 65536: raw 1 becomes kOne, and the two
  // extremes stay pinned at their limits.
  r /= AVar::FromRaw(1);
  ExpectRaw(r, {INT32_MIN, INT32_MAX, kOne, -kOne});
  r = FromRaw({INT32_MIN, INT32_MAX, 1, -1});
  // The negative divisor swaps the limits, so INT32_MIN ends at INT32_MAX rather than wrapping to
  // itself as in the integer case.
  r /= AVar::FromRaw(-1);
  ExpectRaw(r, {INT32_MAX, INT32_MIN, -kOne, kOne});
  // The fixed multiply keeps the low 32 bits of the shifted product.
  r = FromRaw({INT32_MAX, INT32_MIN, 1 << 20, -(1 << 20)});
  r *= FromRaw({INT32_MAX, INT32_MIN, 1 << 20, 1 << 20});
  // The expected values widen to 64 bits before multiplying, as the products need up to 62 bits
  // and more. After the shift and the cut to 32 bits, left is -65536 and top is 0. The last two
  // edges are ordinary: 16 * 16 = 256 units, which is 1 << 24 raw.
  ExpectRaw(
      r, {static_cast<std::int32_t>(static_cast<std::uint32_t>((std::int64_t{INT32_MAX} * INT32_MAX) >> 16)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>((std::int64_t{INT32_MIN} * INT32_MIN) >> 16)),
          1 << 24, -(1 << 24)});
}

TEST(ARectArithmetic, FloatResultsSaturateAndDivisionsByZeroGiveTheSignedLimit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ARect r = FromRaw({kOne, -kOne, 0, INT32_MAX});
  r *= 1e10f;
  ExpectRaw(r, {INT32_MAX, INT32_MIN, 0, INT32_MAX});
  r = FromRaw({kOne, -kOne, 0, 7});
  // NaN turns every edge into 0, including the nonzero ones, rather than into a limit.
  r *= nan;
  ExpectRaw(r, {0, 0, 0, 0});
  // A float addend saturates on its way to raw; the raw sum then wraps as any other.
  r = FromRaw({0, 0, 1, 1});
  // NaN adds 0, so right stays 1. Infinity adds INT32_MAX, which fits on top of 0 but wraps to
  // INT32_MIN on top of 1.
  r.Add(inf, -inf, nan, inf);
  ExpectRaw(r, {INT32_MAX, INT32_MIN, 1, INT32_MIN});

  // The sign of the dividend picks the limit and 0 / 0 gives 0. The last edge starts at raw 1, the
  // smallest positive value, and still reaches INT32_MAX. The sign of a zero divisor does not
  // count: the -0.0f row expects the same result.
  const Raw4 byZero{INT32_MAX, INT32_MIN, 0, INT32_MAX};
  const Raw4 start{kOne, -kOne, 0, 1};
  const struct {
    const char* name;
    void (*apply)(ARect&);
  } cases[] = {
      {"int", [](ARect& r) { r /= 0; }},
      {"long", [](ARect& r) { r /= 0L; }},
      {"float", [](ARect& r) { r /= 0.0f; }},
      {"float -0", [](ARect& r) { r /= -0.0f; }},
      {"AVar", [](ARect& r) { r /= AVar::FromRaw(0); }},
      {"APoint", [](ARect& r) { r /= APoint(0, 0); }},
      {"ARect", [](ARect& r) { r /= Whole(0, 0, 0, 0); }},
      {"operator/", [](ARect& r) { r = r / AVar::FromRaw(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ARect q = FromRaw(start);
    c.apply(q);
    ExpectRaw(q, byZero);
  }
}

}  // namespace
