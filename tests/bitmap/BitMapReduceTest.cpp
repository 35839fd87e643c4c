/*
 * Checks the halving of 32-bit maps and the reduction of width and height by dropping lines.
 * Sources are mostly filled from a function of the coordinates, so an output pixel tells which
 * source pixels it came from. Halving is compared with weighted sums written out by hand, whose
 * weights are those of a 3 x 3 kernel after clamping at the borders. The reductions are compared
 * with tables of kept lines and of remaining margins, shared by the width and height tests because
 * both directions follow the same rules. A MapOwner is declared after the maps it is given, so it
 * goes out of scope before them.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapTestMaps.h"

namespace {

using namespace bitmaptest;

// Channel 0 is the high byte and channel 3 the low one: for 0x11223344, k = 1 shifts by 16 and
// gives 0x22.
unsigned Channel(std::uint32_t value, int k) { return (value >> (8 * (3 - k))) & 0xFFu; }

// sum over (weight, pixel) of weight * channel k, divided by 16 and truncated,
// for channels 1 to 3; channel 0 is 0.
std::uint32_t Weighted(std::initializer_list<std::pair<unsigned, std::uint32_t>> terms) {
  unsigned sum[4] = {};
  unsigned total = 0;
  for (const auto& [weight, pixel] : terms) {
    total += weight;
    for (int k = 1; k <= 3; ++k) sum[k] += weight * Channel(pixel, k);
  }
  // Catches a mistyped weight in a test before it looks like a wrong pixel. With a total of 16 a
  // sum is at most 16 * 255 = 4080, so the shift by 4 always fits a byte.
  EXPECT_EQ(total, 16u) << "the expected weights must add up to the kernel's";
  return Pixel(0, sum[1] >> 4, sum[2] >> 4, sum[3] >> 4);
}

// fn is a plain function pointer, so only lambdas without captures can be passed. The caller gives
// the returned map to a MapOwner.
ABitMap MakeMap(int width, int height, std::uint32_t (*fn)(int, int) = Pattern) {
  ABitMap map;
  map.Allocate(width, height, 32);
  FillBuffer(map, fn);
  return map;
}

// The kernel is 4 for the centre, 2 for the sides and 1 for the corners. At (0, 0) clamping folds
// it to 4 + 2 + 2 + 1 = 9 on the centre and 2 + 1 = 3 on the right and lower pixels. On the top
// border alone the centre gets 4 + 2 = 6 and each side pixel 2 + 1 = 3.
TEST(HalfSize, FiveByThreeUsesCentresZeroAndTwoOfTheTopRow) {
  ABitMap source = MakeMap(5, 3);
  ABitMap half;
  MapOwner owner{&source, &half};
  ASSERT_EQ(source.CreateHalfSizeBitMap(half), 0);
  EXPECT_EQ(half.width, 2);
  EXPECT_EQ(half.height, 1);
  const auto P = Pattern;
  // At (0, 0) the up and left neighbours are the centre itself.
  EXPECT_EQ(BufferPixel(half, 0, 0), Weighted({{9, P(0, 0)}, {3, P(1, 0)}, {3, P(0, 1)}, {1, P(1, 1)}}));
  EXPECT_EQ(BufferPixel(half, 1, 0),
            Weighted({{6, P(2, 0)}, {2, P(2, 1)}, {3, P(1, 0)}, {3, P(3, 0)}, {1, P(1, 1)}, {1, P(3, 1)}}));

  // The last column and row are not read at all.
  ABitMap changed =
      MakeMap(5, 3, [](int x, int y) { return x == 4 || y == 2 ? Pixel(1, 2, 3, 4) : Pattern(x, y); });
  ABitMap again;
  MapOwner more{&changed, &again};
  ASSERT_EQ(changed.CreateHalfSizeBitMap(again), 0);
  // The 2 x 1 result is two pixels of 4 bytes, hence 8 bytes.
  EXPECT_EQ(std::memcmp(again.pixels, half.pixels, 8), 0);
}

// Output (1, 1) has its centre at source (2, 2), where all eight neighbours exist and no weight is
// folded.
TEST(HalfSize, InteriorPixelsUseTheFullKernel) {
  ABitMap source = MakeMap(6, 5);
  ABitMap half;
  MapOwner owner{&source, &half};
  ASSERT_EQ(source.CreateHalfSizeBitMap(half), 0);
  EXPECT_EQ(half.width, 3);
  EXPECT_EQ(half.height, 2);
  const auto P = Pattern;
  EXPECT_EQ(BufferPixel(half, 1, 1), Weighted({{4, P(2, 2)},
                                               {2, P(2, 1)},
                                               {2, P(2, 3)},
                                               {2, P(1, 2)},
                                               {2, P(3, 2)},
                                               {1, P(1, 1)},
                                               {1, P(3, 1)},
                                               {1, P(1, 3)},
                                               {1, P(3, 3)}}));
}

TEST(HalfSize, TheSumIsShiftedWithoutRounding) {
  // Red: 9 * 2 + 3 * 3 + 3 * 1 + 1 * 1 = 31, so 31 / 16 gives 1 (rounding would give 2).
  ABitMap source;
  source.Allocate(2, 2, 32);
  // The values are in the order (0, 0), (1, 0), (0, 1), (1, 1), so they weigh 9, 3, 3 and 1.
  // Channel 0 differs from pixel to pixel to show that it has no influence on the result.
  const std::uint32_t values[4] = {Pixel(0xFF, 2, 255, 17), Pixel(0x01, 3, 255, 0), Pixel(0x80, 1, 255, 200),
                                   Pixel(0x00, 1, 254, 99)};
  for (int i = 0; i < 4; ++i) PutBytes(source.pixels + std::int64_t{i} * 4, values[i]);
  ABitMap half;
  MapOwner owner{&source, &half};
  ASSERT_EQ(source.CreateHalfSizeBitMap(half), 0);
  // Green: (255 * 15 + 254) / 16 = 254.9 stays 254; blue: (153 + 0 + 600 + 99) / 16 = 53.25.
  EXPECT_EQ(BufferPixel(half, 0, 0), Pixel(0, 1, 254, 53));
}

// Sixteen times a value shifted right by 4 is the value itself, so any deviation means the folded
// weights do not add up to 16 somewhere. The odd width of 7 gives 3 columns.
TEST(HalfSize, UniformColourIsKeptAndChannelZeroBecomesZero) {
  ABitMap source = MakeMap(7, 4, [](int, int) { return Pixel(0x9A, 12, 200, 77); });
  ABitMap half;
  MapOwner owner{&source, &half};
  ASSERT_EQ(source.CreateHalfSizeBitMap(half), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(BufferPixel(half, x, y), Pixel(0, 12, 200, 77));
  }
}

// From a source corner of (1, 1) the centres reach the last column and row,
// whose outer neighbours clamp to the centre; the destination corner moves
// the output.
TEST(HalfSize, RectangleFormClampsAtTheRightAndBottomBorders) {
  ABitMap source = MakeMap(4, 2);
  ABitMap destination = MakeMap(3, 2, [](int, int) { return Pixel(5, 6, 7, 8); });
  MapOwner owner{&source, &destination};
  ARect from;
  from.Set(1, 1, 99, 99);  // right and bottom are not read
  ARect to;
  // Right and bottom are exclusive: this selects columns 1 and 2 of row 0. Their centres are
  // source (1, 1) and (3, 1), since the source advances two pixels for each output.
  to.Set(1, 0, 3, 1);
  ABitMap_BltRGBAHalfSizentialisedQubic(&source, &destination, &from, &to);
  const auto P = Pattern;
  EXPECT_EQ(BufferPixel(destination, 0, 0), Pixel(5, 6, 7, 8));
  EXPECT_EQ(BufferPixel(destination, 1, 0),
            Weighted({{6, P(1, 1)}, {2, P(1, 0)}, {3, P(0, 1)}, {3, P(2, 1)}, {1, P(0, 0)}, {1, P(2, 0)}}));
  EXPECT_EQ(BufferPixel(destination, 2, 0),
            Weighted({{9, P(3, 1)}, {3, P(3, 0)}, {3, P(2, 1)}, {1, P(2, 0)}}));
  EXPECT_EQ(BufferPixel(destination, 1, 1), Pixel(5, 6, 7, 8));

  // Outputs whose centre or place falls outside a map are skipped, not read or written.
  to.Set(2, 1, 9, 9);
  // The rectangle asks for 7 x 8 outputs, but (2, 1) is its one place inside the 3 x 2
  // destination. It is the first output, so its centre is source (1, 1) again.
  ABitMap_BltRGBAHalfSizentialisedQubic(&source, &destination, &from, &to);
  EXPECT_EQ(BufferPixel(destination, 2, 1),
            Weighted({{6, P(1, 1)}, {2, P(1, 0)}, {3, P(0, 1)}, {3, P(2, 1)}, {1, P(0, 0)}, {1, P(2, 0)}}));
}

// Refusal is -1 for a side of 1, which would halve to 0, for a missing buffer, a cropped map, a
// depth of 8 bits, and a map given as its own destination. The destination starts with a pixel so
// that a refusal coming after it was released or reallocated would be noticed.
TEST(HalfSize, RefusesMapsItCannotHalve) {
  ABitMap destination = MakeMap(1, 1, [](int, int) { return Pixel(1, 2, 3, 4); });
  MapOwner owner{&destination};
  for (const auto& [w, h] : {std::pair{1, 5}, std::pair{5, 1}}) {
    ABitMap thin = MakeMap(w, h);
    MapOwner thinOwner{&thin};
    EXPECT_EQ(thin.CreateHalfSizeBitMap(destination), -1);
  }
  ABitMap empty;
  empty.width = empty.height = 4;
  EXPECT_EQ(empty.CreateHalfSizeBitMap(destination), -1);

  ABitMap cropped;
  MapOwner croppedOwner{&cropped};
  cropped.AllocateCropped(6, 6, 1, 1, 5, 5, 32);
  EXPECT_EQ(cropped.CreateHalfSizeBitMap(destination), -1);
  ABitMap grey;
  MapOwner greyOwner{&grey};
  grey.Allocate(6, 6, 8);
  EXPECT_EQ(grey.CreateHalfSizeBitMap(destination), -1);
  // Touching nothing: the destination still holds its pixel.
  ASSERT_NE(destination.pixels, nullptr);
  EXPECT_EQ(BufferPixel(destination, 0, 0), Pixel(1, 2, 3, 4));
  EXPECT_EQ(destination.CreateHalfSizeBitMap(destination), -1);
}

TEST(HalfSize, FailsWhenTheDestinationCannotBeAllocated) {
  // The source claims 131072 x 131072 pixels; the half would need 2^34 bytes,
  // so nothing is read from its one real pixel.
  std::array<std::uint8_t, 4> one{};
  // The buffer size is set equal to the image size, so the map does not look cropped and the call
  // gets as far as the allocation. pixels points into a local array that the map does not own.
  ABitMap huge;
  huge.width = huge.bufferWidth = 131072;
  huge.height = huge.bufferHeight = 131072;
  huge.pixels = one.data();
  ABitMap destination;
  EXPECT_EQ(huge.CreateHalfSizeBitMap(destination), -1);
  EXPECT_EQ(destination.pixels, nullptr);
  huge.Reset();
}

// The source column (row) each output column (row) of a reduction comes from.
std::vector<int> KeptColumns(const ABitMap& map) {
  // Reads the column number back from channel 1 of row 0. A byte holds 0 to 255, so 256 columns is
  // the widest source this can tell apart.
  std::vector<int> kept;
  kept.reserve(static_cast<std::size_t>(map.bufferWidth));
  for (int x = 0; x < map.bufferWidth; ++x)
    kept.push_back(static_cast<int>(Channel(BufferPixel(map, x, 0), 1)));
  return kept;
}

// The list starts with 0 before the steps of two: (1, 253) gives 0, 1, 3, ..., 253, which is 1 +
// 127 = 128 entries.
std::vector<int> EveryOther(int first, int last) {
  std::vector<int> v{0};
  for (int c = first; c <= last; c += 2) v.push_back(c);
  return v;
}

struct KeptCase {
  int width;
  int target;
  std::vector<int> kept;
};

// Column 0 is kept and the last column dropped in each case. Reducing 10 to 8 drops 5 and 9, and
// reducing 8 to 4 drops 2, 4, 6 and 7. The height test reads width as the number of rows.
const std::vector<KeptCase>& KeptCases() {
  static const std::vector<KeptCase> cases = {
      {10, 8, {0, 1, 2, 3, 4, 6, 7, 8}},
      {8, 4, {0, 1, 3, 5}},
      {5, 4, {0, 1, 2, 3}},
      {256, 128, EveryOther(1, 253)},
  };
  return cases;
}

TEST(DownsizeWidth, KeepsEvenlySpreadColumnsInEveryRow) {
  for (const KeptCase& c : KeptCases()) {
    SCOPED_TRACE(testing::Message() << c.width << " -> " << c.target);
    ABitMap map = MakeMap(c.width, 3);
    MapOwner owner{&map};
    // Remembered so that a reallocation is detected, which matching pixels alone would not reveal.
    std::uint8_t* const buffer = map.pixels;
    map.DownsizeWidth(c.target);
    EXPECT_EQ(map.width, c.target);
    EXPECT_EQ(map.bufferWidth, c.target);
    EXPECT_EQ(map.pixels, buffer);  // compacted in place
    EXPECT_EQ(KeptColumns(map), c.kept);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < c.target; ++x)
        ASSERT_EQ(BufferPixel(map, x, y), Pattern(c.kept[x], y)) << x << "," << y;
    }
  }
}

TEST(DownsizeHeight, KeepsTheSameRowsAsTheColumnWalkAtAnyDepth) {
  for (const KeptCase& c : KeptCases()) {
    SCOPED_TRACE(testing::Message() << c.width << " -> " << c.target);
    ABitMap map = MakeMap(3, c.width);
    MapOwner owner{&map};
    map.DownsizeHeight(c.target);
    EXPECT_EQ(map.height, c.target);
    EXPECT_EQ(map.bufferHeight, c.target);
    for (int y = 0; y < c.target; ++y) {
      for (int x = 0; x < 3; ++x) ASSERT_EQ(BufferPixel(map, x, y), Pattern(x, c.kept[y])) << x << "," << y;
    }

    // Repeats the walk with 2-byte rows, which would come out wrong if the row size were taken as
    // 4 bytes per pixel. The two columns hold y and 255 - y, and both fit a byte for up to 256
    // rows.
    ABitMap mask;
    MapOwner maskOwner{&mask};
    mask.Allocate(2, c.width, 8);
    for (int y = 0; y < c.width; ++y) {
      mask.pixels[static_cast<std::size_t>(y) * 2] = static_cast<std::uint8_t>(y);
      mask.pixels[y * 2 + 1] = static_cast<std::uint8_t>(255 - y);
    }
    mask.DownsizeHeight(c.target);
    EXPECT_EQ(mask.height, c.target);
    for (int y = 0; y < c.target; ++y) {
      ASSERT_EQ(mask.pixels[static_cast<std::size_t>(y) * 2], c.kept[y]);
      ASSERT_EQ(mask.pixels[y * 2 + 1], 255 - c.kept[y]);
    }
  }
}

// first and second are the margins on either side of the stored lines, left and right or top and
// bottom. Since no target cuts into the stored lines, sizeAfter is firstAfter + stored +
// secondAfter.
struct TrimCase {
  int first, stored, second, target;
  int firstAfter, secondAfter, sizeAfter;
};

// Margins go one line at a time, first side then second, a side with none
// left being passed over, until the size reaches the stored size or the target.
const TrimCase kTrimCases[] = {
    {3, 4, 3, 6, 1, 1, 6}, {1, 4, 5, 6, 0, 2, 6}, {5, 4, 1, 6, 2, 0, 6}, {2, 4, 2, 7, 1, 2, 7},
    {0, 4, 3, 5, 0, 1, 5}, {2, 4, 2, 8, 2, 2, 8}, {2, 4, 2, 0, 2, 2, 8}, {1 << 29, 4, 1 << 29, 6, 1, 1, 6},
};

// Takes {1, 4, 5, 6} as 10 columns to be cut to 6: the left margin gives its one column, then the
// right gives three, leaving 0 and 2. The case with margins of 1 << 29 has the same outcome as the
// small one, and its total still fits an int.
TEST(DownsizeWidth, TrimsMarginsAlternatelyBeforeDecimating) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.stored << "+" << c.second << " -> " << c.target);
    ABitMap map = MakeMap(c.stored, 2);
    MapOwner owner{&map};
    map.leftMargin = c.first;
    map.rightMargin = c.second;
    // The margins are set by hand, so width must be brought in line with their sum before the
    // call.
    map.width = c.first + c.stored + c.second;
    map.DownsizeWidth(c.target);
    EXPECT_EQ(map.leftMargin, c.firstAfter);
    EXPECT_EQ(map.rightMargin, c.secondAfter);
    EXPECT_EQ(map.width, c.sizeAfter);
    EXPECT_EQ(map.bufferWidth, c.stored);  // no target here is below the stored width
    // The last stored pixel is still in its place, so trimming margins left the buffer alone.
    EXPECT_EQ(BufferPixel(map, 3, 1), Pattern(3, 1));
  }
}

// Uses the same table with top as the first side and bottom as the second, so a change to the
// order of trimming has to be made in both directions.
TEST(DownsizeHeight, TrimsMarginsAlternatelyBeforeDecimating) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.stored << "+" << c.second << " -> " << c.target);
    ABitMap map = MakeMap(2, c.stored);
    MapOwner owner{&map};
    map.topMargin = c.first;
    map.bottomMargin = c.second;
    map.height = c.first + c.stored + c.second;
    map.DownsizeHeight(c.target);
    EXPECT_EQ(map.topMargin, c.firstAfter);
    EXPECT_EQ(map.bottomMargin, c.secondAfter);
    EXPECT_EQ(map.height, c.sizeAfter);
    EXPECT_EQ(map.bufferHeight, c.stored);
  }
}

// From 12 to 10 the two margins are enough and the buffer keeps its 10 columns. From 12 to 8 the
// margins go first, and the remaining 10 to 8 drops the same columns as a map without margins.
TEST(DownsizeWidth, RemovesBothMarginsThenDecimatesTheBuffer) {
  ABitMap map = MakeMap(10, 2);
  MapOwner owner{&map};
  map.leftMargin = 1;
  map.rightMargin = 1;
  map.width = 12;
  map.DownsizeWidth(10);
  EXPECT_EQ(map.width, 10);
  EXPECT_EQ(map.leftMargin + map.rightMargin, 0);
  EXPECT_EQ(KeptColumns(map), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // The first call left the buffer untouched, so restoring the margins gives the starting state
  // again.
  map.leftMargin = 1;
  map.rightMargin = 1;
  map.width = 12;
  map.DownsizeWidth(8);
  EXPECT_EQ(map.width, 8);
  EXPECT_EQ(KeptColumns(map), (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8}));
}

TEST(DownsizeWidth, EightBitMapsLoseOnlyTheirMargins) {
  ABitMap mask;
  MapOwner owner{&mask};
  // Columns 2 to 6 of 9 are stored, which leaves margins of 2 on both sides. The target of 3
  // cannot be reached: width stops at the 5 stored columns, and their bytes stay as they are.
  mask.AllocateCropped(9, 1, 0, 2, 1, 7, 8);
  for (int x = 0; x < 5; ++x) mask.pixels[x] = static_cast<std::uint8_t>(10 + x);
  mask.DownsizeWidth(3);
  EXPECT_EQ(mask.width, 5);
  EXPECT_EQ(mask.bufferWidth, 5);
  EXPECT_EQ(mask.leftMargin + mask.rightMargin, 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(mask.pixels[x], 10 + x);
}

// Zero and negative targets are ignored rather than emptying the map, and 6 and 7 show that a map
// is not enlarged. Both directions run on the same map before the whole buffer is compared.
TEST(Downsize, TargetsOfZeroOrNotBelowTheSizeChangeNothing) {
  for (const int target : {0, -3, 6, 7}) {
    SCOPED_TRACE(target);
    ABitMap map = MakeMap(6, 6);
    ABitMap reference = MakeMap(6, 6);
    MapOwner owner{&map, &reference};
    map.DownsizeWidth(target);
    map.DownsizeHeight(target);
    EXPECT_EQ(map.width, 6);
    EXPECT_EQ(map.height, 6);
    EXPECT_EQ(std::memcmp(map.pixels, reference.pixels, std::size_t{6} * 6 * 4), 0);
  }
}

}  // namespace
