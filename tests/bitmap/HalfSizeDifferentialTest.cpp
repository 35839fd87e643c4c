// The half-size filter against the nine-pixel sum written out plainly: random
// textures of odd and even sizes, random rectangles that run off either map,
// and images large enough to be filtered in bands on several threads, with
// and without the threads the system refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapBands.h"
#include "bitmap/BitMapTestMaps.h"
#include "system/SysCpuCount.h"
#include "system/SysMemory.h"

namespace {

using namespace bitmaptest;

ABitMap RandomMap(int width, int height, std::mt19937& random) {
  ABitMap map;
  EXPECT_NE(map.Allocate(width, height, 32), nullptr);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::int64_t i = 0; i < map.BufferBytes(); ++i)
    map.pixels[i] = static_cast<std::uint8_t>(byte(random));
  return map;
}

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Pixel (x, y) of source with x and y held inside the image.
std::uint32_t At(const ABitMap& source, int x, int y) {
  return BufferPixel(source, Clamp(x, 0, source.width - 1), Clamp(y, 0, source.height - 1));
}

// The filter as its definition reads: weights 1 2 1 / 2 4 2 / 1 2 1 around
// the centre, neighbours beyond an edge replaced by the centre's row or
// column, the sum divided by 16 and truncated, channel 0 cleared; an output
// whose centre or place lies outside its map is not written.
void ReferenceHalfSize(const ABitMap& source, ABitMap& destination, int sx, int sy, int dx, int dy, int w,
                       int h) {
  static const int kWeight[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int x = sx + 2 * i, y = sy + 2 * j;
      const int px = dx + i, py = dy + j;
      if (x < 0 || x >= source.width || y < 0 || y >= source.height) continue;
      if (px < 0 || px >= destination.width || py < 0 || py >= destination.height) continue;
      unsigned sum[4] = {};
      for (int v = -1; v <= 1; ++v) {
        for (int u = -1; u <= 1; ++u) {
          const std::uint32_t p = At(source, x + u, y + v);
          for (int k = 1; k <= 3; ++k) sum[k] += kWeight[v + 1][u + 1] * ((p >> (8 * (3 - k))) & 0xFFu);
        }
      }
      PutBytes(destination.pixels + (static_cast<std::size_t>(py) * destination.width + px) * 4,
               Pixel(0, sum[1] / 16, sum[2] / 16, sum[3] / 16));
    }
  }
}

std::vector<std::uint8_t> BufferOf(const ABitMap& map) {
  return std::vector<std::uint8_t>(map.pixels, map.pixels + map.BufferBytes());
}

std::vector<std::uint8_t> ReferenceHalf(const ABitMap& source) {
  ABitMap expected;
  EXPECT_NE(expected.Allocate(source.width / 2, source.height / 2, 32), nullptr);
  ReferenceHalfSize(source, expected, 0, 0, 0, 0, expected.width, expected.height);
  std::vector<std::uint8_t> bytes = BufferOf(expected);
  expected.Free();
  return bytes;
}

std::vector<std::uint8_t> Halved(const ABitMap& source) {
  ABitMap half;
  EXPECT_EQ(source.CreateHalfSizeBitMap(half), 0);
  std::vector<std::uint8_t> bytes = BufferOf(half);
  half.Free();
  return bytes;
}

TEST(HalfSizeDifferential, WholeMapsOfManySizesMatchTheNinePixelSum) {
  std::mt19937 random(19);
  // Odd and even sides, the smallest ones, one wider than a stretch of
  // column sums, and ones big enough for several bands of rows.
  const struct {
    int w, h;
  } sizes[] = {{2, 2},   {3, 2},   {2, 3},    {5, 3},     {7, 9},       {16, 16},    {33, 17},
               {513, 5}, {514, 4}, {1027, 9}, {101, 203}, {2049, 2051}, {4100, 2051}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
    ABitMap source = RandomMap(size.w, size.h, random);
    EXPECT_EQ(Halved(source), ReferenceHalf(source));
    source.Free();
  }
}

TEST(HalfSizeDifferential, RectanglesRunningOffEitherMapMatchTheNinePixelSum) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> side(1, 40), offset(-30, 50);
  for (int trial = 0; trial < 400; ++trial) {
    const int sw = side(random), sh = side(random), dw = side(random), dh = side(random);
    const int sx = offset(random), sy = offset(random), dx = offset(random) / 2, dy = offset(random) / 2;
    const int w = side(random), h = side(random);
    SCOPED_TRACE(testing::Message() << "source " << sw << "x" << sh << " at " << sx << "," << sy
                                    << "; destination " << dw << "x" << dh << " at " << dx << "," << dy
                                    << "; " << w << "x" << h);
    ABitMap source = RandomMap(sw, sh, random);
    ABitMap ours = RandomMap(dw, dh, random);
    ABitMap expected;
    expected.Allocate(dw, dh, 32);
    std::copy(ours.pixels, ours.pixels + ours.BufferBytes(), expected.pixels);
    ReferenceHalfSize(source, expected, sx, sy, dx, dy, w, h);

    ARect from, to;
    from.Set(AVar::Whole(sx), AVar::Whole(sy), AVar::Whole(sx + 2 * w), AVar::Whole(sy + 2 * h));
    to.Set(AVar::Whole(dx), AVar::Whole(dy), AVar::Whole(dx + w), AVar::Whole(dy + h));
    ABitMap_BltRGBAHalfSizentialisedQubic(&source, &ours, &from, &to);
    ASSERT_EQ(BufferOf(ours), BufferOf(expected));
    source.Free();
    ours.Free();
    expected.Free();
  }
}

// Helpers that cannot be started leave their bands to the calling thread:
// whichever start fails, the bytes are the same and nothing is kept.
TEST(HalfSizeDifferential, BandsThatNoThreadTookAreFilteredByTheCaller) {
  std::mt19937 random(3);
  ABitMap source = RandomMap(4098, 2050, random);
  const std::vector<std::uint8_t> expected = ReferenceHalf(source);
  ABitMap_ArmBandThreadSeam(0);
  EXPECT_EQ(Halved(source), expected);
  const long starts = ABitMap_BandThreadStarts();
  ABitMap_DisarmBandThreadSeam();
  if (Sys_UsableCpuCount() < 2) GTEST_SKIP() << "one CPU: the pass starts no helper whose start could fail";
  ASSERT_GE(starts, 1) << "an image this size is filtered on helper threads";
  for (long failAt = 1; failAt <= starts; ++failAt) {
    SCOPED_TRACE(testing::Message() << "helper starts fail from the " << failAt << "th");
    const std::int32_t blocks = Sys_MemBlocksInUse();
    ABitMap_ArmBandThreadSeam(failAt);
    EXPECT_EQ(Halved(source), expected);
    ABitMap_DisarmBandThreadSeam();
    EXPECT_EQ(Sys_MemBlocksInUse(), blocks);
  }
  source.Free();
}

}  // namespace
