// The PSD reader on open files, section by section, and the buffer decoder
// that fills one channel of a 32-bit map.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/PSDTestFiles.h"
#include "support/TestFiles.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"

namespace {

using psdtest::Bytes;
using psdtest::Put16;
using psdtest::Put32;

// Fixture for tests that read a PSD from disk. It owns one open handle at a time: Open stores it
// and TearDown closes whatever is left. Open overwrites the handle without closing it, so a test
// that opens several files closes each one and sets file to null before the next.
class PSDStreamReader : public ::testing::Test {
 protected:
  kvltest::TempFolder dir{"kvl-psd-stream"};
  void* file = nullptr;

  // The bytes as a file, open for reading and writing at position 0.
  void* Open(const Bytes& bytes) {
    // Each call rewrites the same path, so the previous handle has to be closed before the next
    // call.
    const std::string path = dir.File("in.psd");
    kvltest::WriteBytes(path, bytes);
    file = Sys_FileOpen(path.c_str(), true);
    return file;
  }
  // Also covers a test that a failed ASSERT ends in the middle, before its own close.
  void TearDown() override {
    if (file != nullptr) Sys_FileClose(file, false);
  }
};

TEST_F(PSDStreamReader, HeaderIsReadWhenWholeWithSignatureAndVersion) {
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
  };
  psdtest::Header h;
  h.channels = 4;
  h.rows = 7;
  h.columns = 9;
  Bytes good = psdtest::HeaderBytes(h);
  // The color mode length completes the record: 30 bytes in all, so the case with the last byte
  // cut off is one byte short.
  Put32(good, 12);
  psdtest::Header version2 = h;
  version2.version = 2;
  Bytes v2 = psdtest::HeaderBytes(version2);
  Put32(v2, 0);
  Bytes signature = good;
  signature[3] = 'X';
  for (const Case& c : {Case{"whole", good, 1}, Case{"29 bytes", Bytes(good.begin(), good.end() - 1), 0},
                        Case{"version 2", v2, 0}, Case{"signature", signature, 0}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Open(c.bytes), nullptr);
    PSDHeader header{};
    // A marker value: a refused header must leave the caller's record as it was, so rows still
    // reads 1234 afterwards.
    header.rows = 1234;
    EXPECT_EQ(PSDFileReadHeader(file, &header), c.result);
    // The record is packed: its fields are compared as values, never bound to references.
    EXPECT_EQ(std::uint32_t{header.rows}, c.result == 1 ? 7u : 1234u);
    if (c.result == 1) {
      EXPECT_EQ(unsigned{header.channels}, 4u);
      EXPECT_EQ(std::uint32_t{header.columns}, 9u);
      EXPECT_EQ(unsigned{header.depth}, 8u);
      EXPECT_EQ(unsigned{header.mode}, unsigned{PSDModeRGB});
      EXPECT_EQ(std::uint32_t{header.colorModeDataLength}, 12u);
    }
    Sys_FileClose(file, false);
    // Cleared so that neither the next Open nor TearDown meets a handle that is already closed.
    file = nullptr;
  }
}

TEST_F(PSDStreamReader, SectionsPastTheEndAreRefusedAndTheFileNeverGrows) {
  // Layout: length 4 at bytes 0 to 3, its data at 4 to 7, length 100 at 8 to 11, then only two
  // bytes, 14 in all.
  Bytes bytes;
  Put32(bytes, 4);
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  Put32(bytes, 100);  // past the end
  bytes.insert(bytes.end(), {5, 6});
  ASSERT_NE(Open(bytes), nullptr);
  EXPECT_EQ(PSDFileReadSectionSize(file), 4);
  EXPECT_EQ(Sys_FileGetPos(file), 4);
  ASSERT_EQ(Sys_FileSeek(file, 0, false), 0);
  EXPECT_EQ(PSDFileSkipSection(file), 1);
  EXPECT_EQ(Sys_FileGetPos(file), 8);
  EXPECT_EQ(PSDFileSkipSection(file), 0);
  EXPECT_EQ(Sys_FileGetPos(file), 12);  // after the length field, not moved on
  EXPECT_EQ(Sys_FileGetSize(file), 14);
  // Back to the length of 100. The first read takes it and refuses it, as only two bytes follow,
  // which leaves position 12 for the next read.
  ASSERT_EQ(Sys_FileSeek(file, 8, false), 8);
  EXPECT_EQ(PSDFileReadSectionSize(file), -1);
  EXPECT_EQ(PSDFileReadSectionSize(file), -1);  // two bytes left: a short read
  EXPECT_EQ(PSDFileSkipSection(file), 0);
  // The file is open for writing, yet the refused lengths have not stretched it.
  EXPECT_EQ(Sys_FileGetSize(file), 14);
  EXPECT_EQ(PSDFileSkipSection(nullptr), 0);
  EXPECT_EQ(PSDFileReadSectionSize(nullptr), -1);
}

// A file positioned at merged image data of 4 planes of 5 x 3.
Bytes MergedData(bool packBits) {
  std::vector<Bytes> planes;
  planes.reserve(4);
  for (int c = 0; c < 4; ++c) planes.push_back(psdtest::Plane(c, 5, 3));
  return psdtest::ImageData(planes, 5, 3, packBits);
}

TEST_F(PSDStreamReader, OneChannelOfTheMergedImageAsAnEightBitMap) {
  for (bool packBits : {false, true}) {
    for (int index : {0, 2, 3}) {
      SCOPED_TRACE(std::to_string(index) + (packBits ? " run-length" : " raw"));
      ASSERT_NE(Open(MergedData(packBits)), nullptr);
      ABitMap map;
      // Index 0 has nothing to skip, 2 and 3 do. Raw planes are 15 bytes each, so channel 2 starts
      // at 2 + 2 * 15 = 32. Run-length data starts after 4 * 3 two-byte row counts, at 26, and the
      // counts of the earlier channels say how far to skip.
      ASSERT_EQ(PSDFileSkipCompChannelsAndGetAlpha(file, 3, 5, 4, index, map), 1);
      EXPECT_EQ(map.bitsPerPixel, 8);
      EXPECT_EQ(map.width, 5);
      EXPECT_EQ(map.height, 3);
      EXPECT_EQ(Bytes(map.pixels, map.pixels + 15), psdtest::Plane(index, 5, 3));
      map.FreeAndClear();
      Sys_FileClose(file, false);
      file = nullptr;
    }
  }
}

TEST_F(PSDStreamReader, ChannelLoadRefusesWhatItCannotReadAndKeepsNoBuffer) {
  Bytes zeroCount = MergedData(true);
  // The row counts follow the two-byte compression field, two bytes each, three per channel, so
  // channel 2 starts at 2 + 12 = 14. The case asks for channel 3, so the bad count lies in a
  // channel that is only skipped.
  zeroCount[2 + 2 * 3 * 2] = zeroCount[3 + 2 * 3 * 2] = 0;  // channel 2, row 0
  Bytes overrun = MergedData(true);
  // Byte 26 is the first after the 12 row counts. 0x81 repeats the next byte 128 times, while the
  // whole channel holds 15.
  overrun[2 + 4 * 3 * 2] = 0x81;  // channel 0's first run
  Bytes compression2 = MergedData(false);
  compression2[1] = 2;
  const Bytes raw = MergedData(false), rle = MergedData(true);
  struct Case {
    const char* what;
    Bytes bytes;
    int rows, columns, channels, index;
  };
  // The cut files are just short enough to matter: raw channel 3 fills bytes 47 to 61, so losing
  // the last byte hits it, and 20 bytes end inside the row counts, which need 26.
  const Case cases[] = {
      {"index past the channels", raw, 3, 5, 4, 4},
      {"negative index", raw, 3, 5, 4, -1},
      {"0 channels", raw, 3, 5, 0, 0},
      {"57 channels", raw, 3, 5, 57, 0},
      {"40000 rows", raw, 40000, 5, 4, 0},
      {"0 columns", raw, 3, 0, 4, 0},
      {"raw data past the file", Bytes(raw.begin(), raw.end() - 1), 3, 5, 4, 3},
      {"run-length data past the file", Bytes(rle.begin(), rle.end() - 1), 3, 5, 4, 3},
      {"row counts past the file", Bytes(rle.begin(), rle.begin() + 20), 3, 5, 4, 0},
      {"a zero row count", zeroCount, 3, 5, 4, 3},
      {"a run past the channel", overrun, 3, 5, 4, 0},
      {"compression 2", compression2, 3, 5, 4, 0},
      {"nothing at all", {}, 3, 5, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Open(c.bytes), nullptr);
    const int size = Sys_FileGetSize(file);
    ABitMap map;
    map.Allocate(2, 2, 32);
    // Counted with the map's 2 x 2 buffer included. One block fewer after the call means that
    // buffer was released and that the failed load left none of its own.
    const std::int32_t blocks = Sys_MemBlocksInUse();
    EXPECT_EQ(PSDFileSkipCompChannelsAndGetAlpha(file, c.rows, c.columns, c.channels, c.index, map), 0);
    EXPECT_EQ(map.pixels, nullptr);
    EXPECT_EQ(Sys_MemBlocksInUse(), blocks - 1);  // the map's old buffer went too
    EXPECT_EQ(Sys_FileGetSize(file), size);
    Sys_FileClose(file, false);
    file = nullptr;
  }
}

TEST_F(PSDStreamReader, ChannelIntoAThirtyTwoBitMapTouchesOnlyItsByte) {
  const Bytes plane = psdtest::Plane(1, 3, 2);
  for (bool packBits : {false, true}) {
    for (int bits : {32, 64}) {
      SCOPED_TRACE(std::to_string(bits) + (packBits ? " run-length" : " raw"));
      ABitMap map;
      map.Allocate(3, 2, bits);
      const int bytes = static_cast<int>(map.BufferBytes());
      // A background value, so that a write to any other byte of a pixel shows up.
      std::memset(map.pixels, 0xEE, static_cast<std::size_t>(bytes));
      Bytes channel = psdtest::LayerChannel(plane, 3, 2, packBits);
      ASSERT_EQ(map.ReadRGBAChannelFromBuffer(reinterpret_cast<char*>(channel.data()),
                                              static_cast<int>(channel.size()), 2),
                0);
      const int stride = bits / 8;
      for (int i = 0; i < bytes; ++i) {
        // File channel 2 lands in byte 3 of each pixel, whatever the pixel size: bytes 3, 7, 11 at
        // 32 bits and 3, 11, 19 at 64. Byte 7 at 32 bits must hold plane[7 / 4], the second
        // sample.
        const bool blue = i % stride == 3;
        EXPECT_EQ(map.pixels[i], blue ? plane[i / stride] : 0xEE) << "byte " << i;
      }
      map.Free();
    }
  }
}

TEST_F(PSDStreamReader, ChannelIntoAMapRefusesDataThatDoesNotFitIt) {
  ABitMap map;
  map.Allocate(3, 2, 32);
  std::memset(map.pixels, 0x11, 24);
  // Two bytes of compression field and 3 * 2 samples: exactly 8 bytes, which the cases below
  // shorten or lengthen by one.
  Bytes raw = psdtest::LayerChannel(psdtest::Plane(0, 3, 2), 3, 2, false);
  Bytes bare = {0, 1};
  // Takes the data by value, so temporaries can be passed although the decoder wants a pointer to
  // non-const bytes.
  auto call = [&map](Bytes data, int fileChannel) {
    return map.ReadRGBAChannelFromBuffer(reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()),
                                         fileChannel);
  };
  EXPECT_EQ(call(bare, 0), 0);  // a compression field alone changes nothing
  EXPECT_EQ(map.pixels[1], 0x11);
  EXPECT_EQ(call(Bytes(raw.begin(), raw.end() - 1), 0), -1);
  Bytes longer = raw;
  longer.push_back(7);
  EXPECT_EQ(call(longer, 0), -1);
  EXPECT_EQ(call(raw, 4), -1);
  EXPECT_EQ(call(raw, -1), -1);
  // The length is right for 3 x 2, so only the unknown compression 3 can cause the refusal.
  EXPECT_EQ(call(Bytes{0, 3, 1, 2, 3, 4, 5, 6}, 0), -1);
  EXPECT_EQ(call(Bytes{0}, 0), -1);
  map.Free();
  ABitMap empty;  // no buffer, nothing to fill
  EXPECT_EQ(
      empty.ReadRGBAChannelFromBuffer(reinterpret_cast<char*>(raw.data()), static_cast<int>(raw.size()), 0),
      -1);
  ABitMap eight;
  // The six samples would fit this buffer exactly; it is refused because an 8-bit pixel has no
  // separate channel bytes.
  eight.Allocate(3, 2, 8);
  EXPECT_EQ(
      eight.ReadRGBAChannelFromBuffer(reinterpret_cast<char*>(raw.data()), static_cast<int>(raw.size()), 0),
      -1);
  eight.Free();
}

TEST_F(PSDStreamReader, AlphaBufferFillsACroppedMapAndRefusesAnAreaOutsideTheImage) {
  Bytes channel = psdtest::LayerChannel(psdtest::Plane(3, 2, 3), 2, 3, true);
  ABitMap map;
  // The image is 6 x 5 and the area runs from top 1, left 2 to bottom 4, right 4, so 2 x 3 samples
  // are stored. The margins are what remains: right 6 - 4 = 2, bottom 5 - 4 = 1.
  ASSERT_EQ(map.ReadAlphaFromBuffer(reinterpret_cast<char*>(channel.data()), static_cast<int>(channel.size()),
                                    6, 5, 8, 1, 2, 4, 4),
            0);
  EXPECT_EQ(map.leftMargin, 2);
  EXPECT_EQ(map.topMargin, 1);
  EXPECT_EQ(map.rightMargin, 2);
  EXPECT_EQ(map.bottomMargin, 1);
  EXPECT_EQ(Bytes(map.pixels, map.pixels + 6), psdtest::Plane(3, 2, 3));
  map.FreeAndClear();
  // In turn: right edge 7 beyond width 6, a negative top, and a bottom above the top.
  for (const auto& [top, left, bottom, right] :
       {std::array<int, 4>{1, 2, 4, 7}, std::array<int, 4>{-1, 0, 2, 2}, std::array<int, 4>{3, 0, 1, 2}}) {
    EXPECT_EQ(map.ReadAlphaFromBuffer(reinterpret_cast<char*>(channel.data()),
                                      static_cast<int>(channel.size()), 6, 5, 8, top, left, bottom, right),
              -1);
    EXPECT_EQ(map.pixels, nullptr);
  }
}

// A compression field followed by zero bytes, size bytes in all.
Bytes FieldThenZeros(unsigned compression, std::size_t size) {
  Bytes data;
  Put16(data, compression);
  // Size counts the compression field too, so 2 + 255 gives 255 samples.
  data.resize(size, 0);
  return data;
}

TEST_F(PSDStreamReader, AlphaBufferTooShortForItsAreaAllocatesNothing) {
  struct Case {
    const char* what;
    int side, bitsPerPixel;
    Bytes data;
    int result;
  };
  // Each refused case has less data than its area can need. For 1000 x 1000, the 14 bytes after
  // the row counts make at most 7 runs of 128, or 896 samples. The raw 16 x 16 case has 255 of
  // 256.
  const Case cases[] = {
      {"raw, 6 bytes for 23170^2", 23170, 8, {0, 0, 1, 2, 3, 4}, -1},
      {"run-length, 6 bytes for 16383^2 x 64 bits", 16383, 64, {0, 1, 0, 2, 0x81, 9}, -1},
      {"run-length, the row counts but too few runs", 1000, 8, FieldThenZeros(1, 2 + 2000 + 14), -1},
      // The least run-length data for 16 x 16: a run of 128 bytes repeated
      // twice, after the compression field and the row counts.
      {"run-length, two runs of 128", 16, 8, {}, 0},
      {"raw, one byte short", 16, 8, FieldThenZeros(0, 2 + 255), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = c.data;
    // Empty data marks the one case that must succeed; its bytes are built here.
    if (data.empty()) {
      Put16(data, 1);
      // Only the first two rows claim bytes, two each. Their runs give 2 * 128 = 256 samples, the
      // whole 16 x 16 area, so a run may cross rows and a row count of 0 is accepted here.
      for (int row = 0; row < 16; ++row) Put16(data, row < 2 ? 2 : 0);
      data.insert(data.end(), {0x81, 5, 0x81, 5});
    }
    ABitMap map;
    // The allocator refuses its first request and counts it: a refusal must
    // come before any request.
    Sys_MemArmTestSeam(c.result == 0 ? 0 : 1);
    const int result =
        map.ReadAlphaFromBuffer(reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()), c.side,
                                c.side, c.bitsPerPixel, 0, 0, c.side, c.side);
    const long requests = Sys_MemTestSeamCalls();
    // Disarmed before the checks, since a failing ASSERT leaves the test at once and would
    // otherwise leave the seam armed for later tests.
    Sys_MemDisarmTestSeam();
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      ASSERT_NE(map.pixels, nullptr);
      EXPECT_EQ(Bytes(map.pixels, map.pixels + 256), Bytes(256, 5));
    } else {
      // Without this check, a refusal caused by the failed allocation itself would look the same
      // as one made from the data length.
      EXPECT_EQ(requests, 0);
      EXPECT_EQ(map.pixels, nullptr);
    }
    map.FreeAndClear();
  }
}

}  // namespace
