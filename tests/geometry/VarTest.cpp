/*
 * Pins down the arithmetic of AVar, a signed 16.16 fixed-point number held in a 32-bit raw field.
 * The rounding direction differs by operation: conversion from float and division truncate towards
 * zero, while IntegerPart and the multiply's shift round towards minus infinity. Overflow differs
 * too: float conversion and fixed division saturate, while addition, multiplication and whole-unit
 * conversion wrap. The last test covers global counters, so it resets them or compares against a
 * saved value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geometry/Var.h"

namespace {

constexpr std::int32_t kOne = 65536;

AVar Raw(std::int32_t r) { return AVar::FromRaw(r); }

TEST(AVar, ConversionsFollowThe16Dot16Format) {
  EXPECT_EQ(AVar::Whole(3).raw, 3 * kOne);
  EXPECT_EQ(AVar::Whole(-2).raw, -2 * kOne);
  EXPECT_EQ(AVar::Whole(32768).raw, INT32_MIN);  // the top bits are lost
  // 65537 * 65536 is 2^32 + 65536, and the low 32 bits equal one whole unit.
  EXPECT_EQ(AVar::Whole(65537).raw, kOne);

  EXPECT_EQ(AVar::FromFloat(1.5f).raw, 98304);
  EXPECT_EQ(AVar::FromFloat(-1.5f).raw, -98304);
  // Scaled by 65536 this is about -0.66, which truncates to 0; the value on the next line scales
  // to about 1.97 and truncates to 1.
  EXPECT_EQ(AVar::FromFloat(-0.00001f).raw, 0);  // truncated toward zero
  EXPECT_EQ(AVar::FromFloat(0.00003f).raw, 1);
  EXPECT_FLOAT_EQ(Raw(-98304).ToFloat(), -1.5f);
  EXPECT_EQ(Raw(1).ToFloat(), 0.0000152587890625f);
}

TEST(AVar, FloatsWithoutA16Dot16ValueSaturate) {
  const float inf = std::numeric_limits<float>::infinity();
  // The largest representable value is just under 32768, so 40000 is clamped instead of wrapping
  // as Whole does.
  EXPECT_EQ(AVar::FromFloat(40000.0f).raw, INT32_MAX);
  EXPECT_EQ(AVar::FromFloat(-40000.0f).raw, INT32_MIN);
  EXPECT_EQ(AVar::FromFloat(inf).raw, INT32_MAX);
  EXPECT_EQ(AVar::FromFloat(-inf).raw, INT32_MIN);
  // NaN has no sign or order to clamp by, and maps to 0.
  EXPECT_EQ(AVar::FromFloat(std::nanf("")).raw, 0);
}

TEST(AVar, IntegerPartRoundsTowardMinusInfinity) {
  const struct {
    std::int32_t raw;
    std::int32_t whole;
  } cases[] = {{-1, -1},      {-kOne / 2, -1}, {-kOne, -1},        {-kOne - 1, -2},    {0, 0},
               {kOne - 1, 0}, {kOne, 1},       {INT32_MAX, 32767}, {INT32_MIN, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // The smallest negative raw value, -1, already belongs to whole unit -1; truncation would give
    // 0.
    EXPECT_EQ(Raw(c.raw).IntegerPart(), c.whole);
  }
}

TEST(AVar, FixedMultiplyShiftsTheWideProductAndKeepsItsLowBits) {
  // The raw product 98304 * 147456 needs more than 32 bits; shifted right by 16 it is 221184,
  // which is 3.375.
  EXPECT_EQ(AVar_FixedMultiply(AVar::FromFloat(1.5f), AVar::FromFloat(2.25f)).raw,
            AVar::FromFloat(3.375f).raw);
  EXPECT_EQ(AVar_FixedMultiply(AVar::Whole(-3), AVar::FromFloat(0.5f)).raw, AVar::FromFloat(-1.5f).raw);
  EXPECT_EQ(AVar_FixedMultiply(Raw(1), Raw(1)).raw, 0);
  // Shifting a product of -1 right by 16 leaves -1, whereas the product of 1 above shifts to 0.
  EXPECT_EQ(AVar_FixedMultiply(Raw(-1), Raw(1)).raw, -1);  // the shift keeps the sign
  // 200 * 200 = 40000 leaves the range: the low 32 bits of 40000 * 65536.
  EXPECT_EQ(AVar_FixedMultiply(AVar::Whole(200), AVar::Whole(200)).raw,
            static_cast<std::int32_t>(static_cast<std::uint32_t>(40000u * 65536u)));
}

TEST(AVar, FixedDivideWorksInSinglePrecision) {
  EXPECT_EQ((AVar::Whole(3) / AVar::Whole(2)).raw, AVar::FromFloat(1.5f).raw);
  // 65536 / 3 is 21845.33, and the fraction is dropped for either sign.
  EXPECT_EQ((AVar::Whole(1) / AVar::Whole(3)).raw, 21845);
  EXPECT_EQ((AVar::Whole(-1) / AVar::Whole(3)).raw, -21845);
  // 16777217 has 25 significant bits; the float quotient drops the last.
  EXPECT_EQ((Raw(16777217) / AVar::Whole(1)).raw, 16777216);
  // Quotients beyond the range and zero divisors saturate; 0 / 0 is 0.
  EXPECT_EQ((AVar::Whole(30000) / Raw(1)).raw, INT32_MAX);
  EXPECT_EQ((AVar::Whole(-30000) / Raw(1)).raw, INT32_MIN);
  // With a zero divisor, the sign of the dividend picks the limit.
  EXPECT_EQ((AVar::Whole(1) / Raw(0)).raw, INT32_MAX);
  EXPECT_EQ((Raw(-1) / Raw(0)).raw, INT32_MIN);
  EXPECT_EQ((Raw(0) / Raw(0)).raw, 0);
  EXPECT_EQ(AVar_FixedDivide(AVar::Whole(3), AVar::Whole(2)).raw, AVar::FromFloat(1.5f).raw);
}

TEST(AVar, IntegerOperandsAreWholeUnitsExceptForTheDivisor) {
  EXPECT_EQ((AVar::FromFloat(1.5f) + 2).raw, AVar::FromFloat(3.5f).raw);
  EXPECT_EQ((AVar::FromFloat(1.5f) - 2).raw, AVar::FromFloat(-0.5f).raw);
  EXPECT_EQ((Raw(INT32_MAX) + 1).raw, INT32_MIN + kOne - 1);  // wraps at 32 bits
  // An int divisor divides the raw value directly, so the result is exact up to the final
  // truncation and does not pass through float.
  EXPECT_EQ((AVar::Whole(7) / 2).raw, AVar::FromFloat(3.5f).raw);
  EXPECT_EQ((Raw(-7) / 2).raw, -3);  // truncated toward zero
  EXPECT_EQ((Raw(5) / 0).raw, INT32_MAX);
  EXPECT_EQ((Raw(-5) / 0).raw, INT32_MIN);
  EXPECT_EQ((Raw(0) / 0).raw, 0);
  // The true quotient, 2^31, does not fit in 32 bits, and the built-in signed division is
  // undefined for it, so this case cannot be left to a plain divide.
  EXPECT_EQ((Raw(INT32_MIN) / -1).raw, INT32_MIN);  // wraps like the other integer operations
}

TEST(AVar, SnapsDropTheFractionThenRoundToAPowerOfTwo) {
  const struct {
    float value;
    int shift;
    bool grow;
    int whole;
  } cases[] = {
      {9.9f, 3, true, 16},    {9.9f, 3, false, 8},  {-0.5f, 3, false, -8}, {-0.5f, 3, true, 0},
      {4.5f, 2, true, 4},     {3.5f, 2, true, 4},   {8.0f, 3, true, 8},    {-9.0f, 3, true, -8},
      {-9.0f, 3, false, -16}, {2.75f, 0, false, 2}, {2.75f, 0, true, 2},   {9.9f, 35, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.grow ? " grow " : " shrink ") << c.shift);
    AVar v = AVar::FromFloat(c.value);
    // The fraction goes first, towards minus infinity, and only then is the value rounded to a
    // multiple of 2^shift. So 4.5 grows to 4, not 8, with shift 2, and -0.5 becomes -1, which
    // shrinks to -8 but grows to 0. A shift of 35 gives the same result as 3.
    c.grow ? v.SnapGrow(c.shift) : v.SnapShrink(c.shift);
    EXPECT_EQ(v.raw, c.whole * kOne);
  }
}

TEST(AVar, EndianSwapReversesWholeWordsOnly) {
  unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Nine bytes hold two complete four-byte words; the ninth byte is left alone.
  AVar_EndianSwapBuffer(bytes, 9);
  const unsigned char expected[9] = {4, 3, 2, 1, 8, 7, 6, 5, 9};
  EXPECT_EQ(0, std::memcmp(bytes, expected, 9));
}

TEST(AVar, TrackingCountsRunFrom0To10000AndRestart) {
  // The counters are global, so they must be cleared before exact values can be expected.
  AVar_ResetTracking();
  for (int i = 1; i <= 10000; ++i) ASSERT_EQ(AVar_TrackImmidiateMath(), i);
  // The call after 10000 returns 0, not 1, so a full cycle is 10001 calls.
  EXPECT_EQ(AVar_TrackImmidiateMath(), 0);
  EXPECT_EQ(AVar_TrackImmidiateMath(), 1);
  // The two counters are separate: the 10002 calls above left this one at 0.
  EXPECT_EQ(gFVarTrackCount, 0);
  EXPECT_EQ(FVar_TrackImmidiateMath(), 1);
  AVar_ResetTracking();
  EXPECT_EQ(gAVarTrackCount, 0);
  EXPECT_EQ(gFVarTrackCount, 0);

  // Only the change is checked, because the starting count may not be zero; each Initialize is
  // paired with a Destroy to restore it.
  const std::int32_t before = _AVar_Initialization_counter;
  EXPECT_EQ(AVar_Initialize(), 0);
  EXPECT_EQ(_AVar_Initialization_counter, before + 1);
  AVar_Destroy();
  EXPECT_EQ(_AVar_Initialization_counter, before);
}

}  // namespace
