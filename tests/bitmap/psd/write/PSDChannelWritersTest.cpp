// The channel writers: which bytes each one writes for stored, cropped and
// 24-bit maps, where each stops, and the calls each refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr char kGuard = 'G';

// An owned map, stored area bw x bh inside margins (left, top, right, bottom),
// its buffer bytes 10, 11, 12, ... so that each byte names its place.
struct Map {
  ABitMap map;
  Map(int bits, int bw, int bh, int left = 0, int top = 0, int right = 0, int bottom = 0) {
    map.AllocateCropped(left + bw + right, top + bh + bottom, top, left, top + bh, left + bw, bits);
    for (std::int64_t i = 0; i < map.BufferBytes(); ++i) map.pixels[i] = static_cast<std::uint8_t>(10 + i);
  }
  ~Map() { map.Free(); }
};

// Runs a writer on a guarded buffer; returns the written bytes, or fails the
// test when the writer's end and what it changed disagree.
template <class Write>
Bytes Written(std::size_t room, Write write) {
  std::vector<char> buffer(room + 16, kGuard);
  char* end = write(buffer.data());
  const std::size_t n = static_cast<std::size_t>(end - buffer.data());
  EXPECT_LE(n, room);
  for (std::size_t i = n; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) {
      ADD_FAILURE() << "byte " << i << " written past the end";
      break;
    }
  }
  return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kRaw = {0, 0};

TEST(PSDChannelWriters, RGBWritesTheStoredPixelsChannelByChannel) {
  Map m(32, 2, 2, 1, 1, 1, 1);  // buffer bytes 10..25, pixel i at 10 + 4i
  const Bytes red = {11, 15, 19, 23}, green = {12, 16, 20, 24}, blue = {13, 17, 21, 25},
              alpha = {10, 14, 18, 22};
  EXPECT_EQ(Written(64, [&](char* d) { return m.map.WriteRGBToBuffer(d, 0, false, false); }),
            Cat({kRaw, red, kRaw, green, kRaw, blue}));
  EXPECT_EQ(Written(64, [&](char* d) { return m.map.WriteRGBToBuffer(d, 0, true, false); }),
            Cat({kRaw, red, kRaw, green, kRaw, blue, kRaw, alpha}));
  EXPECT_EQ(Written(64, [&](char* d) { return m.map.WriteRGBToBuffer(d, 0, false, true); }),
            Cat({kRaw, red, green, blue}));

  // 24 bits: three bytes a pixel, the last of them red.
  Map t(24, 3, 1);  // bytes 10..18
  EXPECT_EQ(Written(64, [&](char* d) { return t.map.WriteRGBToBuffer(d, 0, false, false); }),
            Cat({kRaw, {12, 15, 18}, kRaw, {11, 14, 17}, kRaw, {10, 13, 16}}));
  EXPECT_TRUE(Written(64, [&](char* d) { return t.map.WriteRGBToBuffer(d, 0, true, false); }).empty());
  Map e(8, 2, 2);
  EXPECT_TRUE(Written(64, [&](char* d) { return e.map.WriteRGBToBuffer(d, 0, false, false); }).empty());
}

TEST(PSDChannelWriters, EightBitMapsAsStoredOrAtFullSize) {
  Map m(8, 2, 2, 1, 0, 0, 1);  // 3 x 3 image, stored 2 x 2 at (1, 0)
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.Write8ToBuffer(d, 9, false, false); }),
            (Bytes{10, 11, 12, 13}));
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.Write8ToBuffer(d, 9, false, true); }),
            Cat({kRaw, {10, 11, 12, 13}}));
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.Write8ToBuffer(d, 9, true, true); }),
            Cat({kRaw, {9, 10, 11, 9, 12, 13, 9, 9, 9}}));
  Map wide(32, 2, 2);
  EXPECT_TRUE(Written(32, [&](char* d) { return wide.map.Write8ToBuffer(d, 9, true, true); }).empty());
}

TEST(PSDChannelWriters, AlphaIsOpaqueWhereThePixelIsBelowTheThreshold) {
  Map m(32, 2, 1, 0, 1, 1, 0);              // 3 x 2 image, stored 2 x 1 at (0, 1)
  StorePixel32(m.map.pixels, 0xFFFFFFF0u);  // -16
  StorePixel32(m.map.pixels + 4, 40);
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.WriteAlphaToBuffer(d, 40, 7, 8, false); }),
            Cat({kRaw, {255, 0}}));
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.WriteAlphaToBuffer(d, 41, 7, 8, false); }),
            Cat({kRaw, {255, 255}}));
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.WriteAlphaToBuffer(d, -16, 7, 8, false); }),
            Cat({kRaw, {0, 0}}));
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.WriteAlphaToBuffer(d, 0, 7, 8, true); }),
            Cat({kRaw, {7, 7, 7, 255, 0, 7}}));
  EXPECT_EQ(Written(32, [&](char* d) { return m.map.WriteAlphaToBuffer(d, 0, 7, 16, true); }), kRaw)
      << "only the compression field at another depth";
  Map e(8, 2, 2);
  EXPECT_TRUE(Written(32, [&](char* d) { return e.map.WriteAlphaToBuffer(d, 0, 7, 8, true); }).empty());
}

TEST(PSDChannelWriters, OneChannelAtFullSizeLeavesRowGapsForTheOthers) {
  Map m(32, 2, 1, 1, 1, 0, 0);  // 3 x 2 image, stored 2 x 1 at (1, 1); pixels at bytes 10..17
  // Four channels interleaved row by row: each row of a channel is followed
  // by the same row of the three others.
  std::vector<char> rows(4 * 6 + 12, kGuard);
  for (int c = 0; c < 4; ++c) {
    char* end = m.map.WriteOneRGBAOffsetToBuffer(rows.data() + 3 * std::int64_t{c}, 0, c, 9);
    EXPECT_EQ(end, rows.data() + 3 * std::int64_t{c} + std::int64_t{2} * 12);
  }
  const Bytes expected = {0, 0,  0,  0, 0,  0,  0, 0,  0,  0, 0,  0,  // margin row of every channel
                          0, 11, 15, 0, 12, 16, 0, 13, 17, 0, 10, 14};
  EXPECT_EQ(Bytes(rows.begin(), rows.begin() + 24), expected);
  EXPECT_EQ(std::string(rows.begin() + 24, rows.end()), std::string(12, kGuard));

  Map t(24, 2, 1);  // bytes 10..15
  EXPECT_EQ(Written(16, [&](char* d) { return t.map.WriteOneRGBAOffsetToBuffer(d, 0, 0, 0); }),
            (Bytes{12, 15}));
  EXPECT_EQ(Written(16, [&](char* d) { return t.map.WriteOneRGBAOffsetToBuffer(d, 0, 2, 0); }),
            (Bytes{10, 13}));
  struct Refused {
    const ABitMap* map;
    int channel, gap;
  };
  Map e(8, 2, 2);
  for (const Refused& r : {Refused{&t.map, 3, 0}, Refused{&m.map, 4, 0}, Refused{&m.map, -1, 0},
                           Refused{&m.map, 0, -1}, Refused{&e.map, 0, 0}}) {
    EXPECT_TRUE(
        Written(16, [&](char* d) { return r.map->WriteOneRGBAOffsetToBuffer(d, 0, r.channel, r.gap); })
            .empty())
        << "channel " << r.channel << " gap " << r.gap;
  }
}

TEST(PSDChannelWriters, MapsWhoseFieldsDisagreeAreRefused) {
  Map m(32, 2, 2);
  ABitMap broken = m.map;
  broken.width = 5;  // no longer margins plus buffer
  ABitMap bare = m.map;
  bare.pixels = nullptr;
  for (const ABitMap* map : {&broken, &bare}) {
    EXPECT_TRUE(Written(64, [&](char* d) { return map->WriteRGBToBuffer(d, 0, true, false); }).empty());
    EXPECT_TRUE(Written(64, [&](char* d) { return map->WriteAlphaToBuffer(d, 0, 0, 8, true); }).empty());
    EXPECT_TRUE(Written(64, [&](char* d) { return map->WriteOneRGBAOffsetToBuffer(d, 0, 1, 0); }).empty());
  }
  // 64-bit pixels are two 32-bit words, neither of them the channels these
  // writers know: refused rather than read four bytes at a time.
  Map deep(64, 2, 2);
  EXPECT_TRUE(Written(64, [&](char* d) { return deep.map.WriteRGBToBuffer(d, 0, false, false); }).empty());
  EXPECT_TRUE(Written(64, [&](char* d) { return deep.map.WriteAlphaToBuffer(d, 0, 0, 8, true); }).empty());
  EXPECT_TRUE(Written(64, [&](char* d) { return deep.map.WriteOneRGBAOffsetToBuffer(d, 0, 1, 0); }).empty());
  ABitMap empty;  // 0 x 0, nothing to write but the fields
  EXPECT_EQ(Written(8, [&](char* d) { return empty.WriteRGBToBuffer(d, 0, false, true); }), kRaw);
}

}  // namespace
