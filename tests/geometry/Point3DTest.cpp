#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geometry/Point3D.h"

namespace {

constexpr std::int32_t kOne = 65536;

APoint3D Whole(int x, int y, int z) { return {AVar::Whole(x), AVar::Whole(y), AVar::Whole(z)}; }
APoint3D RawPoint(std::int32_t x, std::int32_t y, std::int32_t z) {
  return {AVar::FromRaw(x), AVar::FromRaw(y), AVar::FromRaw(z)};
}
APoint3D Fixed(float x, float y, float z) {
  return {AVar::FromFloat(x), AVar::FromFloat(y), AVar::FromFloat(z)};
}

void ExpectRaw(APoint3D const& p, std::int32_t x, std::int32_t y, std::int32_t z) {
  EXPECT_EQ(p.x.raw, x);
  EXPECT_EQ(p.y.raw, y);
  EXPECT_EQ(p.z.raw, z);
}

float Length(FPoint3D const& f) { return std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z); }

TEST(APoint3D, ProductsAndLengths) {
  const APoint3D v = Whole(3, 4, 0);
  const APoint3D w = Fixed(0.5f, -2.0f, 7.0f);
  EXPECT_EQ(v.Dot(&w).raw, AVar::FromFloat(1.5f - 8.0f).raw);
  EXPECT_FLOAT_EQ(v.FDot(&w), -6.5f);
  EXPECT_EQ(v.Magnitude().raw, 327680);
  EXPECT_FLOAT_EQ(v.FMagnitude(), 5.0f);
  // (3, 4, 0) against (4, 3, 0): cosine 24 / 25.
  const APoint3D u = Whole(4, 3, 0);
  EXPECT_EQ(v.CosAngle(&u).raw, static_cast<std::int32_t>(24.0f / 25.0f * 65536.0f));
  // The 32-bit sum of squares overflows past about 181 units; the negative
  // sum has no square root and gives 0 rather than a NaN in the raw field.
  EXPECT_EQ(Whole(200, 0, 0).Magnitude().raw, 0);
  EXPECT_EQ(Whole(181, 0, 0).Magnitude().raw, 181 * kOne);
  // A zero length makes the cosine 0.
  const APoint3D zero = Whole(0, 0, 0);
  EXPECT_EQ(v.CosAngle(&zero).raw, 0);
  EXPECT_EQ(zero.CosAngle(&v).raw, 0);
  // The fixed dot product wraps at 32 bits.
  const APoint3D big = Whole(32767, 32767, 0);
  EXPECT_EQ(
      big.Dot(&big).raw,
      static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(
                                         (std::int64_t{32767} * kOne * (std::int64_t{32767} * kOne)) >> 16)));
}

TEST(APoint3D, Normalisations) {
  APoint3D v = Whole(3, 4, 0);
  v.Unified();
  ExpectRaw(v, 39321, 52428, 0);
  v = Whole(0, 0, 0);
  v.Unified();
  ExpectRaw(v, 0, 0, 0);
  // The fixed squares drop their low 16 bits, so the shortest vectors have
  // magnitude 0 (and stay as they are) or at least raw 256, whose factor
  // 2^32 / 257 still fits 32 bits.
  v = RawPoint(255, 0, 0);
  v.Unified();
  ExpectRaw(v, 255, 0, 0);
  v = RawPoint(256, 0, 0);
  ASSERT_EQ(v.Magnitude().raw, 256);
  v.Unified();
  ExpectRaw(v, static_cast<std::int32_t>((std::int64_t{256} * 16711935) >> 16), 0, 0);

  v = Whole(3, 4, 0);
  v.FUnified();
  ExpectRaw(v, AVar::FromFloat(3.0f * (1.0f / 5.0f)).raw, AVar::FromFloat(4.0f * (1.0f / 5.0f)).raw, 0);
  v = Whole(0, 0, 0);
  v.FUnified();
  ExpectRaw(v, 0, 0, 0);

  v = Whole(1, 0, 0);
  v.FUnifiedL24();
  ExpectRaw(v, 16777216, 0, 0);
  v = Whole(0, -3, 4);
  v.FUnifiedL24();
  ExpectRaw(v, 0, static_cast<std::int32_t>(-153.6 * 65536.0), static_cast<std::int32_t>(204.8 * 65536.0));
  v = Whole(0, 0, 0);
  v.FUnifiedL24();
  ExpectRaw(v, 0, 0, 0);

  v = Whole(2, -3, 1);
  v *= 32768L;  // times 0.5
  ExpectRaw(v, kOne, -3 * kOne / 2, kOne / 2);
  v = RawPoint(INT32_MAX, INT32_MIN, 3);
  v *= 2L * kOne;
  ExpectRaw(v, -2, 0, 6);
}

TEST(APoint3D, CrossProductsAndNormals) {
  const APoint3D ex = Whole(1, 0, 0), ey = Whole(0, 1, 0);
  APoint3D v;
  v.Cross(&ex, &ey);
  ExpectRaw(v, 0, 0, kOne);
  v.Cross(&ey, &ex);
  ExpectRaw(v, 0, 0, -kOne);
  v.FCross(&ex, &ey);
  ExpectRaw(v, 0, 0, kOne);
  v.FNormal_Ununified(Whole(2, 0, 0), Whole(0, 3, 0));
  ExpectRaw(v, 0, 0, 6 * kOne);
  v.FNormal(Whole(2, 0, 0), Whole(0, 3, 0));
  ExpectRaw(v, 0, 0, kOne);
  // Unified shortens by a factor of m / (m + 1) and its truncations:
  // 6 * (2^32 / (6 * 65536 + 1), truncated) / 65536 = 65532.
  v.Normal(Whole(2, 0, 0), Whole(0, 3, 0));
  ExpectRaw(v, 0, 0, 65532);
  // The cross product may be written over one of its operands.
  v = ex;
  v.Cross(&v, &ey);
  ExpectRaw(v, 0, 0, kOne);

  const APoint3D p1 = Whole(0, 0, 0), p2 = Whole(1, 0, 0), p3 = Whole(1, 1, 0), p4 = Whole(0, 1, 0);
  v.Normal(&p1, &p2, &p3);
  ExpectRaw(v, 0, 0, 65535);
  v.Normal_Ununified(&p1, &p2, &p3);
  ExpectRaw(v, 0, 0, kOne);
  v.FNormal(&p1, &p2, &p3);
  ExpectRaw(v, 0, 0, kOne);
  v.FNormal_Ununified(&p1, &p2, &p3);
  ExpectRaw(v, 0, 0, kOne);
  v.FNormal(&p1, &p2, &p3, &p4);
  ExpectRaw(v, 0, 0, kOne);
  v.FNormal(&p1, &p1, &p1);
  ExpectRaw(v, 0, 0, 0);
  v.FNormal(&p2, &p2, &p2, &p2);
  ExpectRaw(v, 0, 0, 0);

  const FPoint3D f1{0, 0, 0}, f2{2, 0, 0}, f3{2, 2, 0}, f4{0, 2, 0};
  v.Normal(&f1, &f2, &f3, &f4);
  ExpectRaw(v, 0, 0, kOne);

  // (a b, a c, -a^2) normalised: along (b, c, -a) for a > 0, reversed for a < 0.
  v.Normal(1.0f, 0.0f, 0.0f);
  ExpectRaw(v, 0, 0, -kOne);
  v.Normal(-3.0f, 4.0f, 0.0f);
  ExpectRaw(v, AVar::FromFloat(-12.0f / 15.0f).raw, 0, AVar::FromFloat(-9.0f / 15.0f).raw);
  v.Normal(0.0f, 5.0f, 5.0f);
  ExpectRaw(v, 0, 0, 0);
}

TEST(APoint3D, ReflectionsAndAngles) {
  APoint3D n = Whole(0, 0, 1);
  APoint3D v;
  v.ClacReflectionVector(n);
  ExpectRaw(v, 0, 0, -kOne);
  v.FClacReflectionVector(n);
  ExpectRaw(v, 0, 0, -kOne);
  // w = (1, 0, -1) in the floor plane (normal +z) reflects to (1, 0, 1).
  APoint3D w = Whole(1, 0, -1);
  v.ClacReflectionVector(n, w);
  ExpectRaw(v, kOne, 0, kOne);
  v.FClacReflectionVector(n, w);
  ExpectRaw(v, kOne, 0, kOne);
  // The result may go into the normal itself.
  n.ClacReflectionVector(n);
  ExpectRaw(n, 0, 0, -kOne);

  v.HAngleFromNormal(Whole(0, 0, -1));
  ExpectRaw(v, 0, 0, 0);
  v.HAngleFromNormal(Whole(1, 0, 0));
  ExpectRaw(v, 0, 16384, 0);
  // Straight up (-y) pitches a quarter turn with no heading.
  v.HAngleFromNormal(Whole(0, -1, 0));
  ExpectRaw(v, 16384, 0, 0);

  v = Whole(5, 6, 7);
  v.NormalFromHAngle(Whole(1, 2, 3));
  ExpectRaw(v, 0, 0, -kOne);
  v = Whole(5, 6, 7);
  v.NormalFromOrientation(Whole(1, 2, 3));
  ExpectRaw(v, 0, 0, -kOne);
  v = Whole(5, 6, 7);
  v.OrientationFromNormal(Whole(1, 2, 3));
  v.OrientationFromNormal(Whole(1, 2, 3), 7ul);
  v.RotateX(AVar::Whole(1));
  v.RotateY(AVar::Whole(1));
  v.RotateZ(AVar::Whole(1));
  v.RotateXY(AVar::Whole(1), AVar::Whole(1), true);
  ExpectRaw(v, 5 * kOne, 6 * kOne, 7 * kOne);
}

TEST(APoint3D, EndianSwapOfPointsAndBuffers) {
  APoint3D p = RawPoint(0x01020304, -2, 0x7F000080);
  p.EndianSwap();
  ExpectRaw(p, 0x04030201, static_cast<std::int32_t>(0xFEFFFFFFu), static_cast<std::int32_t>(0x8000007Fu));

  // 25 bytes: two points swapped, the last byte left alone; unaligned start.
  unsigned char buffer[27];
  for (int i = 0; i < 27; ++i) buffer[i] = static_cast<unsigned char>(i);
  APoint3D_EndianSwapBuffer(buffer + 1, 25);
  const unsigned char want[27] = {0,  4,  3,  2,  1,  8,  7,  6,  5,  12, 11, 10, 9, 16,
                                  15, 14, 13, 20, 19, 18, 17, 24, 23, 22, 21, 25, 26};
  EXPECT_EQ(std::memcmp(buffer, want, sizeof want), 0);
  // Fewer than 12 bytes (or a negative count) swap nothing.
  APoint3D_EndianSwapBuffer(buffer, -12);
  APoint3D_EndianSwapBuffer(buffer, 11);
  EXPECT_EQ(std::memcmp(buffer, want, sizeof want), 0);
}

TEST(FPoint3D, NormalsAndComponentOperations) {
  FPoint3D f;
  f.Normal(2.0f, 0.0f, 0.0f);
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, -1.0f}));
  f.Normal(0.0f, 1.0f, 1.0f);
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, 0.0f}));
  f.NormalOne(0.0f, 0.0f);
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, -1.0f}));
  f.NormalOne(2.0f, 2.0f);
  EXPECT_FLOAT_EQ(f.x, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(f.z, -1.0f / 3.0f);
  f.Normal(FPoint3D{0, 0, 0}, FPoint3D{3, 0, 0}, FPoint3D{3, 3, 0});
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, 1.0f}));
  f.Normal(FPoint3D{1, 1, 1}, FPoint3D{1, 1, 1}, FPoint3D{1, 1, 1});
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, 0.0f}));
  f.Normal(Whole(0, 0, 0), Whole(0, 2, 0), Whole(1, 2, 0));
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, -1.0f}));

  f = {3.0f, 0.0f, 4.0f};
  EXPECT_EQ(&f.Unified(), &f);
  EXPECT_FLOAT_EQ(f.x, 0.6f);
  EXPECT_FLOAT_EQ(f.z, 0.8f);
  f = {0.0f, 0.0f, 0.0f};
  f.Unified();
  EXPECT_EQ(f, (FPoint3D{0.0f, 0.0f, 0.0f}));
  f = {1.0f, 2.0f, 3.0f};
  f *= 2.0f;
  f -= FPoint3D{1.0f, 1.0f, 1.0f};
  EXPECT_EQ(f, (FPoint3D{1.0f, 3.0f, 5.0f}));
}

TEST(FPoint3D, TurnTests) {
  const FPoint3D s{0, 0, 0}, a{1, 0, 0}, b{0, 1, 0}, c{2, 0, 0};
  EXPECT_TRUE(s.CCW(a, b, true));
  EXPECT_FALSE(s.CW(a, b, true));
  EXPECT_FALSE(s.CCW(b, a, true));
  EXPECT_TRUE(s.CW(b, a, true));
  EXPECT_FALSE(s.CCW(a, c, true));
  EXPECT_FALSE(s.CW(a, c, true));
  // The same turn seen from an offset point.
  const FPoint3D s2{10, 10, 5}, a2{11, 10, -3}, b2{10, 11, 8};
  EXPECT_TRUE(s2.CCW(a2, b2, true));
  // In space: (a x s) . b with no point subtracted.
  const FPoint3D z{0, 0, 1};
  EXPECT_TRUE(z.CCW(b, a, false));  // (y x z) . x = x . x = 1
  EXPECT_TRUE(z.CW(a, b, false));
  EXPECT_FALSE(z.CCW(a, a, false));
  EXPECT_FALSE(z.CW(a, a, false));
}

TEST(FPoint3D, Refraction) {
  const FPoint3D up{0, 0, 1};
  FPoint3D v;
  // Ratio 1 passes straight through: -w.
  const FPoint3D w = FPoint3D{0.6f, 0.0f, 0.8f};
  v.ClacRefractionVector(up, w, 1.0f);
  EXPECT_NEAR(v.x, -0.6f, 1e-6f);
  EXPECT_NEAR(v.z, -0.8f, 1e-6f);
  v.ClacRefractionVector(up, 1.5f);
  EXPECT_NEAR(v.z, -1.0f, 1e-6f);
  // Into a denser medium the ray bends toward the normal: Snell's law holds.
  v.ClacRefractionVector(up, w, 1.5f);
  EXPECT_NEAR(Length(v), 1.0f, 1e-6f);
  EXPECT_NEAR(-v.x * 1.5f, 0.6f, 1e-5f);  // sin of the refracted angle times the ratio
  EXPECT_LT(v.z, 0.0f);

  // Leaving a dense medium at a grazing angle: total internal reflection
  // gives the mirror direction 2 (n . w) n - w, unit length, not a NaN.
  const FPoint3D grazing{0.8f, 0.0f, 0.6f};
  v.ClacRefractionVector(up, grazing, 1.0f / 1.5f);
  EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
  EXPECT_NEAR(Length(v), 1.0f, 1e-6f);
  EXPECT_NEAR(v.x, -0.8f, 1e-6f);
  EXPECT_NEAR(v.z, 0.6f, 1e-6f);
  // A ratio of 0 has no refracted ray either.
  v.ClacRefractionVector(up, up, 0.0f);
  EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
  EXPECT_NEAR(v.z, 1.0f, 1e-6f);
}

TEST(APoint3D, FloatResultsNeverStoreANaNOrWrapInTheRawFields) {
  APoint3D v;
  // Float corners whose cross product overflows to infinity: infinity over
  // infinity is a NaN, which is stored as 0.
  const FPoint3D q1{0, 0, 0}, q2{1e30f, 0, 0}, q3{1e30f, 1e30f, 0}, q4{0, 1e30f, 0};
  v.Normal(&q1, &q2, &q3, &q4);
  ExpectRaw(v, 0, 0, 0);
  // Components beyond the 16.16 range saturate.
  const APoint3D a = Whole(30000, 0, 0), b = Whole(0, 30000, 0);
  v.FCross(&a, &b);
  ExpectRaw(v, 0, 0, INT32_MAX);
  v.FNormal_Ununified(b, a);
  ExpectRaw(v, 0, 0, INT32_MIN);
  v.Normal(std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f);
  ExpectRaw(v, 0, 0, 0);
}

}  // namespace
