// Sampling: the interpolations against a straightforward reference at
// thousands of random coordinates, negative and wrapped ones included.
#include <gtest/gtest.h>

#include <climits>

#include "bitmap/BitMap.h"
#include "bitmap/PixelTestSupport.h"
#include "geometry/Point3D.h"

namespace {

using namespace pixeltest;

// ---- The reference, as the rules read --------------------------------------

std::int64_t Mul(std::int64_t f, std::int64_t d) {
  // f * d / 65536 rounded toward minus infinity, without relying on shifts.
  const std::int64_t p = f * d;
  std::int64_t q = p / 65536;
  // Division truncates toward zero, so a negative product with a remainder comes out one too high.
  // For f = 1 and d = -1, p is -1 and q is 0, which this corrects to -1.
  if (p % 65536 != 0 && p < 0) --q;
  return q;
}

// Integer part and fraction of a 16.16 coordinate.
std::int64_t IntPart(std::int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }
// Because IntPart rounds down, the fraction stays in 0..65535 for negative coordinates too: v = -1
// has integer part -1 and fraction 65535.
std::int64_t FracPart(std::int64_t v) { return v - IntPart(v) * 65536; }

// The wrap rule, extended to any integer part by reducing it into the map.
int WrapIndex(std::int64_t i, int n) {
  std::int64_t r = i % n;
  // The remainder takes the sign of i, so a negative one is moved up by a period: i = -1 on a
  // 4-wide map becomes 3. n must be positive.
  if (r < 0) r += n;
  return static_cast<int>(r);
}

struct RefCell {
  int x0, x1, y0, y1;
  std::int64_t fx, fy;
};

RefCell Cell(std::int64_t x, std::int64_t y, int w, int h) {
  RefCell c;
  c.x0 = WrapIndex(IntPart(x), w);
  c.y0 = WrapIndex(IntPart(y), h);
  // The neighbour of the last column or row is the first one. On a side of length 1 both indices
  // are 0, so the two samples coincide and the fraction has no effect.
  c.x1 = c.x0 + 1 > w - 1 ? 0 : c.x0 + 1;
  c.y1 = c.y0 + 1 > h - 1 ? 0 : c.y0 + 1;
  c.fx = FracPart(x);
  c.fy = FracPart(y);
  return c;
}

std::int64_t RefBilinear(std::int64_t tl, std::int64_t tr, std::int64_t bl, std::int64_t br,
                         const RefCell& c) {
  // Interpolates down both sides first, then across. Each step rounds down, so the order shows in
  // the last unit: corners 0, 1 above 2, 1 with both fractions 32768 give 1 this way, but 0 if
  // taken across first.
  const std::int64_t l = tl + Mul(c.fy, bl - tl);
  const std::int64_t r = tr + Mul(c.fy, br - tr);
  return l + Mul(c.fx, r - l);
}

std::int64_t RefAlpha16(const ABitMap& m, std::int64_t x, std::int64_t y) {
  const RefCell c = Cell(x, y, m.width, m.height);
  return RefBilinear(Get16(m, c.x0, c.y0), Get16(m, c.x1, c.y0), Get16(m, c.x0, c.y1), Get16(m, c.x1, c.y1),
                     c);
}

std::int64_t RefAlpha8(const ABitMap& m, std::int64_t x, std::int64_t y) {
  const RefCell c = Cell(x, y, m.width, m.height);
  const std::int64_t tl = Get8(m, c.x0, c.y0), tr = Get8(m, c.x1, c.y0);
  const std::int64_t bl = Get8(m, c.x0, c.y1), br = Get8(m, c.x1, c.y1);
  // (d * fy) >> 8 is d * fy / 256 rounded down.
  const auto down256 = [](std::int64_t p) { return p >= 0 ? p / 256 : -((-p + 255) / 256); };
  // The samples are scaled by 256 before the vertical step, which keeps eight fraction bits. With
  // 0 on the left, 255 on the right, fx = 32768 and fy = 0, l is 0, r is 65280 and the result
  // 32640.
  const std::int64_t l = 256 * tl + down256((bl - tl) * c.fy);
  const std::int64_t r = 256 * tr + down256((br - tr) * c.fy);
  return l + Mul(c.fx, r - l);
}

template <class One>
std::int64_t RefNine(One one, std::int64_t x, std::int64_t y) {
  // One whole pixel, so all nine samples share the same fractions. The sums are 64-bit: a step
  // past INT32_MAX reaches column 32768, where a 32-bit wraparound would land on -32768, a
  // different column on a 23-wide map.
  const std::int64_t p = 65536;
  // Weights 4 for the centre, 2 for the sides and 1 for the corners add up to 16, hence the
  // division below.
  const std::int64_t sum = 4 * one(x, y) +
                           2 * (one(x, y - p) + one(x, y + p) + one(x + p, y) + one(x - p, y)) +
                           one(x + p, y - p) + one(x - p, y - p) + one(x + p, y + p) + one(x - p, y + p);
  return sum >= 0 ? sum / 16 : -((-sum + 15) / 16);
}

// Unlike the other references, this one holds coordinates at the edges instead of wrapping them,
// and it reads the pixels as signed 32-bit heights.
std::int64_t RefSafe(const ABitMap& m, std::int64_t x, std::int64_t y) {
  const auto axis = [](std::int64_t v, int n, int& i0, int& i1, std::int64_t& f) {
    if (v < 0) {
      i0 = 0;
      f = 0;
    } else if (v < (std::int64_t{n} - 1) * 65536 - 1) {
      i0 = static_cast<int>(IntPart(v));
      f = FracPart(v);
    } else {
      // Continues the branch above without a jump: for n = 3 the limit is 131071, and that
      // coordinate has integer part 1 and fraction 65535 anyway. For n = 1 this index is -1, which
      // the next check turns into 0.
      i0 = n - 2;
      f = 65535;
    }
    if (n == 1) i0 = 0;  // a single column or row is all there is
    i1 = n == 1 ? 0 : i0 + 1;
  };
  int x0, x1, y0, y1;
  std::int64_t fx, fy;
  axis(x, m.width, x0, x1, fx);
  axis(y, m.height, y0, y1, fy);
  const auto v = [&](int a, int b) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(Get32(m, a, b)));
  };
  const std::int64_t tl = v(x0, y0), tr = v(x1, y0), bl = v(x0, y1), br = v(x1, y1);
  // The terms for y, x and the cross product are rounded down separately, so this can differ from
  // RefBilinear in the last units. The product of the fractions is never negative, so plain
  // division already rounds it down.
  return tl + Mul(fy, bl - tl) + Mul(fx, tr - tl) + Mul(fx * fy / 65536, tl + br - tr - bl);
}

struct Vec {
  std::int64_t x, y, z;
  friend bool operator==(const Vec&, const Vec&) = default;
};
// Compares the raw numbers, so a deviation of a single unit fails the test.
Vec Of(const APoint3D& p) { return Vec{p.x.raw, p.y.raw, p.z.raw}; }

Vec RefMRGB(const ABitMap& m, std::int64_t x, std::int64_t y) {
  const RefCell c = Cell(x, y, m.width, m.height);
  const auto comp = [&](int px, int py, int ch) { return std::int64_t{Ch(Get32(m, px, py), ch)} * 256; };
  const auto step = [&](int ch) {
    return RefBilinear(comp(c.x0, c.y0, ch), comp(c.x1, c.y0, ch), comp(c.x0, c.y1, ch), comp(c.x1, c.y1, ch),
                       c);
  };
  // The channel order is reversed: index 2 supplies x and index 0 supplies z.
  return Vec{step(2), step(1), step(0)};
}

// x: high half of the first word; y, z: low and high halves of the second.
std::int64_t Half64(const ABitMap& m, int px, int py, int k) {
  const std::uint32_t first = Get64Word(m, px, py, 0), second = Get64Word(m, px, py, 1);
  return k == 0 ? first >> 16 : k == 1 ? second & 0xFFFF : second >> 16;
}

Vec RefNormal64(const ABitMap& m, std::int64_t x, std::int64_t y) {
  const RefCell c = Cell(x, y, m.width, m.height);
  std::int64_t out[3];
  for (int k = 0; k < 3; ++k) {
    // Maps 0..65535 onto -65536..65534, with 32768 as zero. The doubling comes after the rounding,
    // so each component is even; doubling the samples first could give odd ones.
    out[k] = 2 * RefBilinear(Half64(m, c.x0, c.y0, k), Half64(m, c.x1, c.y0, k), Half64(m, c.x0, c.y1, k),
                             Half64(m, c.x1, c.y1, k), c) -
             65536;
  }
  return Vec{out[0], out[1], out[2]};
}

// No interpolation here: the fractions are dropped, and the pixel containing the point returns its
// three halves unscaled.
Vec RefPixel64(const ABitMap& m, std::int64_t x, std::int64_t y) {
  const int px = WrapIndex(IntPart(x), m.width), py = WrapIndex(IntPart(y), m.height);
  return Vec{Half64(m, px, py, 0), Half64(m, px, py, 1), Half64(m, px, py, 2)};
}

// ---- Coordinates ------------------------------------------------------------

// Random 16.16 coordinates over three periods each way, plus the ends of the
// 32-bit range and pixel centres.
std::vector<std::int32_t> Coordinates(int n, std::mt19937& rng, int count) {
  std::vector<std::int32_t> out = {0,
                                   -1,
                                   65535,
                                   65536,
                                   -65536,
                                   INT32_MIN,
                                   INT32_MAX,
                                   n * 65536,
                                   -n * 65536,
                                   (n - 1) * 65536,
                                   (n - 1) * 65536 - 1,
                                   n * 65536 - 1};
  // The cast below loses nothing while three periods fit in 32 bits, that is for n up to 10922.
  std::uniform_int_distribution<std::int64_t> pick(-3LL * n * 65536, 3LL * n * 65536);
  while (static_cast<int>(out.size()) < count) out.push_back(static_cast<std::int32_t>(pick(rng)));
  return out;
}

// Sides of 1 make a pixel its own neighbour. 23 and 17 do not divide 65536, so mistakes in
// reducing far coordinates show up.
const std::pair<int, int> kSizes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {4, 3}, {23, 17}};

template <class Check>
void AtRandomPoints(int w, int h, std::uint32_t seed, Check check) {
  std::mt19937 rng(seed);
  const auto xs = Coordinates(w, rng, 70);
  const auto ys = Coordinates(h, rng, 70);
  // Pairs every x with every y, 70 * 70 = 4900 points. An ASSERT inside check leaves only that
  // call, so the remaining points still run after a failure.
  for (std::int32_t x : xs) {
    for (std::int32_t y : ys) check(x, y);
  }
}

// The nine-sample lookups of an 8-bit and a 16-bit alpha map at (x, y)
// against the plain reference.
void ExpectNineSamplesMatch(const ABitMap& m8, const ABitMap& m16, std::int32_t x, std::int32_t y) {
  EXPECT_EQ(m8.InterpolateZData_9Samples_FromAlpha8_Wrap(x, y),
            RefNine([&](std::int64_t a, std::int64_t b) { return RefAlpha8(m8, a, b); }, x, y))
      << x << "," << y;
  EXPECT_EQ(m16.InterpolateZData_9Samples_FromAlpha16_Wrap(x, y),
            RefNine([&](std::int64_t a, std::int64_t b) { return RefAlpha16(m16, a, b); }, x, y))
      << x << "," << y;
}

TEST(ABitMapSampling, HeightLookupsMatchTheReference) {
  for (auto [w, h] : kSizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto m8 = NewMap(w, h, 8);
    auto m16 = NewMap(w, h, 16);
    auto m32 = NewMap(w, h, 32);
    FillRandom(m8->m, 1);
    FillRandom(m16->m, 2);
    FillRandom(m32->m, 3);
    AtRandomPoints(w, h, w * 100 + h, [&](std::int32_t x, std::int32_t y) {
      ASSERT_EQ(m8->m.InterpolateZData_FromAlpha8_Wrap(x, y), RefAlpha8(m8->m, x, y)) << x << "," << y;
      ASSERT_EQ(m16->m.InterpolateZData_FromAlpha16_Wrap(x, y), RefAlpha16(m16->m, x, y)) << x << "," << y;
      ASSERT_EQ(m32->m.InterpolateZData_Safe(x, y), RefSafe(m32->m, x, y)) << x << "," << y;
      ExpectNineSamplesMatch(m8->m, m16->m, x, y);
    });
  }
}

TEST(ABitMapSampling, VectorLookupsMatchTheReference) {
  for (auto [w, h] : kSizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto m32 = NewMap(w, h, 32);
    auto m64 = NewMap(w, h, 64);
    FillRandom(m32->m, 4);
    FillRandom(m64->m, 5);
    AtRandomPoints(w, h, w * 7 + h, [&](std::int32_t x, std::int32_t y) {
      ASSERT_EQ(Of(m32->m.InterpolateAPoint3D_FromMRGB_Wrap(x, y)), RefMRGB(m32->m, x, y)) << x << "," << y;
      ASSERT_EQ(Of(m64->m.InterpolateNormal_FromMRGB64_Wrap(x, y)), RefNormal64(m64->m, x, y))
          << x << "," << y;
      ASSERT_EQ(Of(m64->m.InterpolateAPoint3D_FromMRGB64_Wrap(x, y)), RefPixel64(m64->m, x, y))
          << x << "," << y;
    });
  }
}

TEST(ABitMapSampling, PartExamples) {
  auto m8 = NewMap(4, 2, 8);
  Set8(m8->m, 1, 0, 77);
  Set8(m8->m, 2, 0, 255);
  EXPECT_EQ(m8->m.InterpolateZData_FromAlpha8_Wrap(65536, 0), 256 * 77);
  Set8(m8->m, 1, 0, 0);
  EXPECT_EQ(m8->m.InterpolateZData_FromAlpha8_Wrap(1 * 65536 + 32768, 0), 32640);

  // x = -65536 on a 4-wide map: column 3, its right neighbour column 0.
  auto m16 = NewMap(4, 1, 16);
  Set16(m16->m, 3, 0, 1000);
  Set16(m16->m, 0, 0, 3000);
  // Shows up a wrong neighbour: blending column 3 with column 1 would give 1000 + 59000 / 4 =
  // 15750 instead of 1500.
  Set16(m16->m, 1, 0, 60000);
  EXPECT_EQ(m16->m.InterpolateZData_FromAlpha16_Wrap(-65536, 0), 1000);
  EXPECT_EQ(m16->m.InterpolateZData_FromAlpha16_Wrap(-65536 + 16384, 0), 1500);
  // Far outside the map the coordinate still wraps into it.
  EXPECT_EQ(m16->m.InterpolateZData_FromAlpha16_Wrap(-65536 - 400 * 65536 + 16384, 0), 1500);

  // Beyond the right edge: the last cell with fx = 65535.
  auto m32 = NewMap(3, 2, 32);
  Set32(m32->m, 1, 0, 0);
  Set32(m32->m, 2, 0, 65536);
  // The cell is columns 1 and 2, and 65536 * 65535 / 65536 = 65535: the clamped edge stops one
  // unit short of the last column's own value.
  EXPECT_EQ(m32->m.InterpolateZData_Safe(50L * 65536, 0), 65535);
  EXPECT_EQ(m32->m.InterpolateZData_Safe(-50L * 65536, -9), 0);

  // A uniform 8-bit map gives 256 s everywhere, in both forms.
  auto uniform = NewMap(5, 4, 8);
  std::memset(uniform->m.pixels, 201, 20);
  std::mt19937 rng(9);
  for (int i = 0; i < 200; ++i) {
    const auto x = static_cast<std::int32_t>(rng()), y = static_cast<std::int32_t>(rng());
    ASSERT_EQ(uniform->m.InterpolateZData_FromAlpha8_Wrap(x, y), 256 * 201);
    ASSERT_EQ(uniform->m.InterpolateZData_9Samples_FromAlpha8_Wrap(x, y), 256 * 201);
  }

  // 32768 in the used halves is the zero normal.
  auto m64 = NewMap(2, 2, 64);
  // The low half 0x1234 of the first word is filler that must not reach the result; the three used
  // halves are all 0x8000.
  for (int i = 0; i < 4; ++i) Set64(m64->m, i % 2, i / 2, 0x80001234u, 0x80008000u);
  EXPECT_EQ(Of(m64->m.InterpolateNormal_FromMRGB64_Wrap(12345, 67890)), (Vec{0, 0, 0}));
}

TEST(ABitMapSampling, WrongDepthsAndMissingBuffersGiveZero) {
  auto m32 = NewMap(4, 4, 32);
  // Random content, so that a lookup reading this buffer at the wrong depth is unlikely to return
  // zero by chance.
  FillRandom(m32->m, 1);
  EXPECT_EQ(m32->m.InterpolateZData_FromAlpha8_Wrap(0, 0), 0);
  EXPECT_EQ(m32->m.InterpolateZData_9Samples_FromAlpha16_Wrap(0, 0), 0);
  EXPECT_EQ(Of(m32->m.InterpolateNormal_FromMRGB64_Wrap(0, 0)), (Vec{0, 0, 0}));
  auto m8 = NewMap(4, 4, 8);
  EXPECT_EQ(m8->m.InterpolateZData_Safe(0, 0), 0);
  EXPECT_EQ(Of(m8->m.InterpolateAPoint3D_FromMRGB_Wrap(0, 0)), (Vec{0, 0, 0}));
  ABitMap none;
  none.width = none.height = 10;
  EXPECT_EQ(none.InterpolateZData_Safe(5, 5), 0);
  EXPECT_EQ(Of(none.InterpolateAPoint3D_FromMRGB64_Wrap(5, 5)), (Vec{0, 0, 0}));
  // A cropped map is sampled through its buffer only (3 x 2 here).
  auto cropped = NewCropped(40, 40, 5, 5, 7, 8, 8, 0);
  // Equal bytes in the whole buffer make the result 256 * 10 whichever pixel is hit, as long as
  // the lookup stays inside these six bytes.
  std::memset(cropped->m.pixels, 10, 6);
  EXPECT_EQ(cropped->m.InterpolateZData_FromAlpha8_Wrap(39L * 65536, 39L * 65536), 2560);
}

// The 9-sample steps at their widest: samples of 0 and the largest value in
// a checkerboard (every difference the full range) and maps of the largest
// value alone, at fractions from 0 to 65535.
TEST(ABitMapSampling, NineSamplesHoldAtTheLargestSamples) {
  // With odd sides the checkerboard puts equal samples next to each other across the wrap; with
  // even sides it alternates there too.
  for (auto [w, h] : {std::pair{23, 17}, std::pair{2, 2}, std::pair{6, 4}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto m8 = NewMap(w, h, 8), m16 = NewMap(w, h, 16), full8 = NewMap(w, h, 8), full16 = NewMap(w, h, 16);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool on = (x + y) % 2 == 0;
        Set8(m8->m, x, y, on ? 255 : 0);
        // A difference of 65535 times a fraction of 65535 is 4294836225, more than a signed 32-bit
        // product can hold.
        Set16(m16->m, x, y, on ? 65535 : 0);
        Set8(full8->m, x, y, 255);
        Set16(full16->m, x, y, 65535);
      }
    }
    AtRandomPoints(w, h, w * 31 + h, [&](std::int32_t x, std::int32_t y) {
      ExpectNineSamplesMatch(m8->m, m16->m, x, y);
      // 256 * 255 = 65280. All nine samples are equal and the weights add up to 16, so the
      // division is exact and no rounding loss is allowed.
      ASSERT_EQ(full8->m.InterpolateZData_9Samples_FromAlpha8_Wrap(x, y), 65280) << x << "," << y;
      ASSERT_EQ(full16->m.InterpolateZData_9Samples_FromAlpha16_Wrap(x, y), 65535) << x << "," << y;
    });
  }
}

}  // namespace
