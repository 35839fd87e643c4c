// Map geometry at the ends of int: buffer sizes that do not fit the
// allocator, inverted areas with far-apart edges, margins of INT_MIN. The
// sanitizer build runs these with UndefinedBehaviorSanitizer, so a signed
// overflow on the way fails them as well.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapTestMaps.h"
#include "system/SysMemory.h"

namespace {

using namespace bitmaptest;

// Whether the map asked the allocator for a buffer. The allocator refuses the
// first request, so sizes up to 2 GiB are tried without taking the memory.
template <class Allocation>
bool AsksTheAllocator(Allocation allocate) {
  Sys_MemArmTestSeam(1);
  const void* buffer = allocate();
  const long calls = Sys_MemTestSeamCalls();
  Sys_MemDisarmTestSeam();
  EXPECT_EQ(buffer, nullptr);
  return calls > 0;
}

struct SizeCase {
  int width, height, bitsPerPixel;
  bool fits;  // the buffer is at most INT_MAX bytes
};

constexpr SizeCase kSizes[] = {
    {65535, 32768, 8, true},              // 2^31 - 32768 bytes
    {65536, 32768, 8, false},             // 2^31
    {16384, 16383, 64, true},             // 2^31 - 131072
    {16384, 16384, 64, false},            // 2^31 in 8-byte pixels
    {INT_MAX, 1, 8, true},                // INT_MAX exactly
    {INT_MAX, 1, 16, false},              // one byte over in two
    {2147418114, 1073774592, 64, false},  // wraps 64 bits when multiplied out
    {INT_MAX, INT_MAX, 64, false},
    {8, 1, INT_MAX, true},  // pixels of 2^28 - 1 bytes: 2^31 - 8
    {16, 1, INT_MAX, false},
};

TEST(ABitMapSizeLimits, AllocateAsksOnlyForBuffersThatFit) {
  for (const SizeCase& c : kSizes) {
    ABitMap map;
    EXPECT_EQ(AsksTheAllocator([&] { return map.Allocate(c.width, c.height, c.bitsPerPixel); }), c.fits)
        << c.width << " x " << c.height << " x " << c.bitsPerPixel;
    EXPECT_EQ(map.pixels, nullptr);
  }
}

TEST(ABitMapSizeLimits, AllocateCroppedAsksOnlyForBuffersThatFit) {
  for (const SizeCase& c : kSizes) {
    ABitMap map;
    // The stored area sits inside margins of 3 and 5 on every side.
    const auto allocate = [&] {
      return map.AllocateCropped(INT_MAX, INT_MAX, 3, 5, 3 + c.height, 5 + c.width, c.bitsPerPixel);
    };
    if (c.width > INT_MAX - 5) continue;  // the area itself would not fit the image
    EXPECT_EQ(AsksTheAllocator(allocate), c.fits) << c.width << " x " << c.height << " x " << c.bitsPerPixel;
    EXPECT_EQ(map.bufferWidth, c.width);
    EXPECT_EQ(map.bufferHeight, c.height);
  }
}

TEST(ABitMapSizeLimits, ARefusedHugeMapHasNoBufferToOverrun) {
  ABitMap map;
  EXPECT_EQ(map.Allocate(2147418114, 1073774592, 64), nullptr);
  EXPECT_EQ(map.pixels, nullptr);
  EXPECT_EQ(map.BufferBytes(), INT64_MAX);  // the true size, held at the top
  map.PaintZero();
  map.ClearBuffer();
  EXPECT_EQ(map.pixels, nullptr);
}

TEST(ABitMapSizeLimits, InvertedAreasWithFarApartEdgesStayEmpty) {
  struct Case {
    int width, height, top, left, bottom, right;
  };
  const Case cases[] = {
      {5, 1, 0, 1, 1, INT_MIN},        // right - left below INT_MIN
      {1, 5, 1, 0, INT_MIN, 1},        // bottom - top below INT_MIN
      {INT_MIN, 1, 0, INT_MAX, 1, 0},  // inverted, margins out of range too
      {5, 5, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    ABitMap map;
    EXPECT_FALSE(AsksTheAllocator(
        [&] { return map.AllocateCropped(c.width, c.height, c.top, c.left, c.bottom, c.right, 8); }));
    EXPECT_TRUE(map.bufferWidth <= 0 || map.bufferHeight <= 0) << c.left << " " << c.right;
    EXPECT_EQ(map.BufferBytes(), 0);
  }
  // Edges a full int apart make a side that no int holds: refused, not cut.
  ABitMap wide;
  EXPECT_FALSE(AsksTheAllocator([&] { return wide.AllocateCropped(1, 1, 0, INT_MIN, 1, INT_MAX, 8); }));
  EXPECT_EQ(wide.bufferWidth, INT_MAX);
}

TEST(ABitMapSizeLimits, CropOversizedDropsAnINTMINMargin) {
  struct Case {
    int top, left, bottom, right;
  };
  const Case cases[] = {{INT_MIN, 0, 0, 0}, {0, INT_MIN, 0, 0}, {0, 0, INT_MIN, 0}, {0, 0, 0, INT_MIN}};
  for (const Case& c : cases) {
    ABitMap map;
    MapOwner owner{&map};
    ASSERT_NE(map.Allocate(4, 3, 32), nullptr);
    map.topMargin = c.top;
    map.leftMargin = c.left;
    map.bottomMargin = c.bottom;
    map.rightMargin = c.right;
    map.CropOversized();
    // Every row or every column lay outside the image, so none is kept.
    EXPECT_EQ(std::int64_t{map.bufferWidth} * map.bufferHeight, 0);
    EXPECT_GE(map.topMargin, 0);
    EXPECT_GE(map.leftMargin, 0);
    EXPECT_GE(map.bottomMargin, 0);
    EXPECT_GE(map.rightMargin, 0);
  }
}

TEST(ABitMapSizeLimits, CropRGBASidesOnMarginsThatDoNotAddUp) {
  // A width far below what its margins need: cutting both margins would take
  // it under INT_MIN, so the map is left as it is.
  ABitMap map;
  map.bitsPerPixel = 32;
  map.width = INT_MIN + 10;
  map.leftMargin = INT_MAX;
  map.rightMargin = INT_MAX;
  map.CropRGBASides(0.0f);
  EXPECT_EQ(map.width, INT_MIN + 10);
  EXPECT_EQ(map.leftMargin, INT_MAX);
  EXPECT_EQ(map.rightMargin, INT_MAX);

  // Where the result fits, the margins are cut and the width with them.
  map.width = 100;
  map.leftMargin = 70;
  map.rightMargin = 60;
  map.CropRGBASides(10.0f);
  EXPECT_EQ(map.leftMargin, 10);
  EXPECT_EQ(map.rightMargin, 10);
  EXPECT_EQ(map.width, -10);
}

}  // namespace
