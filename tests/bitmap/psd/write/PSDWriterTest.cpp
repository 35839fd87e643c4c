// The single-layer PSD writer: the exact bytes of small files, cropped maps
// saved at full size, other pixel sizes, and the save that never leaves a
// damaged file behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"

namespace {

namespace fs = std::filesystem;
using kvltest::Bytes;
using kvltest::FileSizeLimit;
using kvltest::ReadBytes;

// An owned map whose every pixel differs from every other in every channel.
struct TestMap {
  ABitMap map;
  TestMap(int width, int height, int bitsPerPixel = 32) {
    map.Allocate(width, height, bitsPerPixel);
    const std::int64_t bytes = map.BufferBytes();
    for (std::int64_t i = 0; i < bytes; ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  ~TestMap() { map.Free(); }
};

Bytes Head(int channels, int rows, int columns, int depth, int mode) {
  Bytes h = {0x38, 0x42, 0x50, 0x53, 0, 1, 0, 0, 0, 0, 0, 0};
  const auto put16 = [&h](unsigned v) {
    h.push_back(std::uint8_t(v >> 8));
    h.push_back(std::uint8_t(v));
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(v >> 16);
    put16(v & 0xFFFF);
  };
  put16(channels);
  put32(rows);
  put32(columns);
  put16(depth);
  put16(mode);
  h.resize(40, 0);  // colour data, resources, layers: empty; raw data
  return h;
}

// Plane of channel k read pixel by pixel through the map's own accessors.
Bytes ExpectedPlane(const ABitMap& map, int k) {
  Bytes plane;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) plane.push_back(PixelChannel(map.ReadValue32(x, y), k));
  }
  return plane;
}

TEST(PSDWriter, HeadOfA128SquareThumbnailAndItsSize) {
  TestMap t(128, 128);
  kvltest::TempFolder dir{"kvl-psd"};
  ASSERT_EQ(t.map.SavePSD(dir.NewFile("t.psd").c_str(), false, 0), 0);
  const Bytes file = ReadBytes(dir.File("t.psd"));
  ASSERT_EQ(file.size(), 49192u);
  const Bytes head = {0x38, 0x42, 0x50, 0x53, 0x00, 0x01, 0,    0,    0,    0,    0,    0,    0x00, 0x03,
                      0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x08, 0x00, 0x03, 0,    0,
                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 40), head);
}

// The header template is exported: whatever a host left in it, both writers
// start their files "8BPS", version 1, and leave the template saying so.
TEST(PSDWriter, BothWritersResetTheSharedHeaderTemplate) {
  TestMap t(2, 2);
  kvltest::TempFolder dir{"kvl-psd"};
  ABitMap* layers[] = {&t.map};
  const struct {
    const char* what;
    std::function<int(const std::string&)> save;
  } writers[] = {
      {"single layer", [&](const std::string& path) { return t.map.SavePSD(path.c_str(), false, 0); }},
      {"layered",
       [&](const std::string& path) {
         return SavePSDMultiLayered(path.c_str(), layers, 1, &t.map, nullptr, 0);
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    std::memcpy(_psdHeaderTamplate.signature, "XXXX", 4);
    _psdHeaderTamplate.version = 7;
    const std::string name = std::string(w.what) + ".psd";
    ASSERT_EQ(w.save(dir.NewFile(name)), 0);
    const Bytes file = ReadBytes(dir.File(name));
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{'8', 'B', 'P', 'S', 0, 1}));
    EXPECT_EQ(std::string(_psdHeaderTamplate.signature, 4), "8BPS");
    EXPECT_EQ(_psdHeaderTamplate.version, 1);
  }
}

TEST(PSDWriter, TwoByTwoMapGivesItsPlanesRowByRowWithOrWithoutAlpha) {
  ABitMap m;
  m.Allocate(2, 2, 32);
  const std::uint32_t pixels[] = {0xA0102030, 0xA1112131, 0xA2122232, 0xA3132333};
  for (int i = 0; i < 4; ++i) StorePixel32(m.pixels + 4 * std::int64_t{i}, pixels[i]);
  kvltest::TempFolder dir{"kvl-psd"};

  ASSERT_EQ(m.SavePSD(dir.NewFile("rgb.psd").c_str(), false, 0), 0);
  Bytes expected = Head(3, 2, 2, 8, 3);
  for (std::uint8_t b : {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33})
    expected.push_back(b);
  EXPECT_EQ(ReadBytes(dir.File("rgb.psd")), expected);

  ASSERT_EQ(m.SavePSD(dir.NewFile("rgba.psd").c_str(), true, 0), 0);
  expected[13] = 4;
  for (std::uint8_t b : {0xA0, 0xA1, 0xA2, 0xA3}) expected.push_back(b);
  EXPECT_EQ(ReadBytes(dir.File("rgba.psd")), expected);
  EXPECT_EQ(expected.size(), 56u);
  m.Free();
}

TEST(PSDWriter, CroppedMapIsSavedAtFullSizeWithItsDefaultInTheMargins) {
  const struct {
    int top, left, bottom, right;
  } crops[] = {
      {1, 1, 3, 4},  // margins on every side of a 5 x 4 image
      {0, 0, 4, 2},  // right margin only
      {2, 0, 4, 5},  // top margin only
      {0, 0, 0, 0},  // nothing stored: all default
  };
  for (const auto& c : crops) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left << "," << c.bottom << "," << c.right);
    ABitMap m;
    m.defaultValue = 0x11223344;
    m.AllocateCropped(5, 4, c.top, c.left, c.bottom, c.right, 32);
    for (std::int64_t i = 0; i < m.BufferBytes(); ++i) m.pixels[i] = static_cast<std::uint8_t>(0x80 + i);
    kvltest::TempFolder dir{"kvl-psd"};
    ASSERT_EQ(m.SavePSD(dir.NewFile("c.psd").c_str(), true, 0), 0);
    Bytes expected = Head(4, 4, 5, 8, 3);
    for (int k : {1, 2, 3, 0}) {
      const Bytes plane = ExpectedPlane(m, k);
      expected.insert(expected.end(), plane.begin(), plane.end());
    }
    EXPECT_EQ(ReadBytes(dir.File("c.psd")), expected);
    m.Free();
  }
}

TEST(PSDWriter, OtherPixelSizesGiveOnePlanePerSample) {
  kvltest::TempFolder dir{"kvl-psd"};
  {  // 8 bits: one multichannel plane of the bytes as they are.
    TestMap t(3, 2, 8);
    ASSERT_EQ(t.map.SavePSD(dir.NewFile("8.psd").c_str(), false, 0), 0);
    Bytes expected = Head(1, 2, 3, 8, 7);
    expected.insert(expected.end(), t.map.pixels, t.map.pixels + 6);
    EXPECT_EQ(ReadBytes(dir.File("8.psd")), expected);
  }
  {  // 24 bits: three planes, last byte of the pixel first.
    TestMap t(2, 2, 24);
    ASSERT_EQ(t.map.SavePSD(dir.NewFile("24.psd").c_str(), false, 0), 0);
    Bytes expected = Head(3, 2, 2, 8, 3);
    for (int b : {2, 1, 0}) {
      for (int i = 0; i < 4; ++i) expected.push_back(t.map.pixels[3 * i + b]);
    }
    EXPECT_EQ(ReadBytes(dir.File("24.psd")), expected);
  }
  {  // 64 bits: eight multichannel planes, last byte first.
    TestMap t(2, 1, 64);
    ASSERT_EQ(t.map.SavePSD(dir.NewFile("64.psd").c_str(), false, 0), 0);
    Bytes expected = Head(8, 1, 2, 8, 7);
    for (int b = 7; b >= 0; --b) {
      for (int i = 0; i < 2; ++i) expected.push_back(t.map.pixels[8 * i + b]);
    }
    EXPECT_EQ(ReadBytes(dir.File("64.psd")), expected);
  }
  {  // 16 bits: one grayscale plane of native samples written high byte first;
     // the margins of a cropped map show the high half of the default.
    ABitMap m;
    m.defaultValue = 0xBEEF0000;
    m.AllocateCropped(3, 2, 0, 1, 2, 3, 16);
    const std::uint16_t samples[] = {0x0102, 0xA0B0, 0x7F80, 0xFFFE};
    std::memcpy(m.pixels, samples, sizeof samples);
    ASSERT_EQ(m.SavePSD(dir.NewFile("16.psd").c_str(), false, 0), 0);
    Bytes expected = Head(1, 2, 3, 16, 1);
    for (std::uint8_t b : {0xBE, 0xEF, 0x01, 0x02, 0xA0, 0xB0, 0xBE, 0xEF, 0x7F, 0x80, 0xFF, 0xFE})
      expected.push_back(b);
    EXPECT_EQ(ReadBytes(dir.File("16.psd")), expected);
    m.Free();
  }
}

// Plane of byte c of every pixel, walked one pixel at a time: the stored byte
// inside the buffer, the default's channel c (zero past channel 3) outside.
Bytes ExpectedBytePlane(const ABitMap& map, int c) {
  const int stride = map.bitsPerPixel / 8;
  const std::uint8_t outside = c <= 3 ? PixelChannel(map.defaultValue, c) : 0;
  Bytes plane;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const int row = y - map.topMargin, col = x - map.leftMargin;
      const bool stored = row >= 0 && row < map.bufferHeight && col >= 0 && col < map.bufferWidth;
      plane.push_back(stored ? map.pixels[(std::int64_t{row} * map.bufferWidth + col) * stride + c]
                             : outside);
    }
  }
  return plane;
}

// Widths on both sides of the writer's eight-pixel steps, every pixel size
// it has a fixed form for and two it has not, with and without margins.
TEST(PSDWriter, EveryPlaneOfEveryPixelSizeHoldsThePixelsBytes) {
  const struct { int top, left, bottom, right; } crops[] = {{0, 0, 0, 0}, {1, 2, 1, 3}, {0, 1, 0, 0}};
  for (int bits : {8, 16, 24, 32, 40}) {
    for (int width : {1, 7, 8, 9, 16, 17, 30}) {
      for (const auto& c : crops) {
        SCOPED_TRACE(testing::Message() << bits << " bits, width " << width << ", margins " << c.top << ","
                                        << c.left << "," << c.bottom << "," << c.right);
        ABitMap m;
        m.defaultValue = 0x11223344;
        const int w = width + c.left + c.right, h = 3 + c.top + c.bottom;
        ASSERT_NE(m.AllocateCropped(w, h, c.top, c.left, h - c.bottom, w - c.right, bits), nullptr);
        for (std::int64_t i = 0; i < m.BufferBytes(); ++i)
          m.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
        for (int channel = 0; channel < bits / 8; ++channel) {
          Bytes plane(static_cast<std::size_t>(w) * h + 1, 0xEE);
          char* start = reinterpret_cast<char*>(plane.data());
          EXPECT_EQ(m.SaveBMap_WritePlaneToBuffer(start, 8, nullptr, channel, false),
                    start + plane.size() - 1);
          EXPECT_EQ(plane.back(), 0xEE);  // nothing past the plane
          plane.pop_back();
          EXPECT_EQ(plane, ExpectedBytePlane(m, channel)) << "channel " << channel;
        }
        m.Free();
      }
    }
  }
}

TEST(PSDWriter, PlaneSizesAreAnnouncedBeforeWriting) {
  TestMap t(7, 5);
  const auto size = [&t](int depth, int channel) {
    return reinterpret_cast<std::uintptr_t>(
        t.map.SaveBMap_WritePlaneToBuffer(nullptr, depth, nullptr, channel, false));
  };
  EXPECT_EQ(size(8, 1), 35u);
  EXPECT_EQ(size(16, 0), 70u);
  // A channel the pixel does not have is a broken call: the plane keeps its
  // size and holds zeros, nothing is read beyond the pixel.
  std::vector<char> plane(35, 'x');
  EXPECT_EQ(t.map.SaveBMap_WritePlaneToBuffer(plane.data(), 8, nullptr, 4, false), plane.data() + 35);
  EXPECT_EQ(plane, std::vector<char>(35, 0));
}

TEST(PSDWriter, RefusesMapsAndArgumentsThatCannotMakeAFile) {
  kvltest::TempFolder dir{"kvl-psd"};
  const std::string path = dir.File("x.psd");
  TestMap good(4, 4);
  int rgb[] = {1, 2, 3};
  TestMap other(4, 5);
  const std::int32_t blocks = Sys_MemBlocksInUse();
  ABitMap* mixed[] = {&good.map, &other.map, &good.map};
  EXPECT_EQ(good.map.SaveBMapPlanes(path.c_str(), 3, 8, mixed, rgb), -1) << "plane of another size";
  ABitMap* same[] = {&good.map, &good.map, &good.map};
  EXPECT_EQ(good.map.SaveBMapPlanes(path.c_str(), 3, 12, same, rgb), -1) << "depth 12";
  EXPECT_EQ(good.map.SaveBMapPlanes(path.c_str(), 0, 8, same, rgb), -1);
  EXPECT_EQ(good.map.SavePSD(nullptr, false, 0), -1);

  ABitMap broken = good.map;
  broken.rightMargin = 3;  // width no longer the sum of margins and buffer
  EXPECT_EQ(broken.SavePSD(path.c_str(), false, 0), -1);
  ABitMap empty;
  EXPECT_EQ(empty.SavePSD(path.c_str(), false, 0), -1) << "a 0 x 0 image";
  EXPECT_EQ(good.map.SavePSD(dir.NewFile("missing-folder/x.psd").c_str(), false, 0), -1);
  EXPECT_EQ(Sys_MemBlocksInUse(), blocks) << "the file block is given back on every path";
  EXPECT_EQ(dir.EntryCount(), 0u) << "a refused save writes nothing";
  EXPECT_EQ(_openFilesCount, 0) << "a refused save keeps no file record";
}

TEST(PSDWriter, SavingOverALongerFileLeavesExactlyTheNewBytes) {
  kvltest::TempFolder dir{"kvl-psd"};
  const std::string path = dir.File("old.psd");
  kvltest::WriteBytes(path, Bytes(100000, 0x5A));
  TestMap t(2, 2);
  ASSERT_EQ(t.map.SavePSD(path.c_str(), false, 0), 0);
  const Bytes file = ReadBytes(path);
  EXPECT_EQ(file.size(), 52u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x38, 0x42, 0x50, 0x53}));
  EXPECT_EQ(dir.EntryCount(), 1u) << "no temporary left beside the file";
}

TEST(PSDWriter, ReplacingAFileKeepsItsLinkAndItsPermissions) {
  kvltest::TempFolder dir{"kvl-psd"};
  const std::string real = dir.File("real.psd");
  const std::string link = dir.File("link.psd");
  kvltest::WriteBytes(real, Bytes(10, 1));
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, link);
  TestMap t(2, 2);
  ASSERT_EQ(t.map.SavePSD(link.c_str(), false, 0), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real).size(), 52u);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(PSDWriter, AFailedSaveLeavesTheOldFileAsItWas) {
  kvltest::TempFolder dir{"kvl-psd"};
  const std::string path = dir.File("keep.psd");
  Bytes old(3000);
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 13);
  kvltest::WriteBytes(path, old);
  TestMap big(64, 64);  // 12328 bytes, beyond the limit below
  const std::int32_t blocks = Sys_MemBlocksInUse();
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(big.map.SavePSD(path.c_str(), false, 0), -1);
    EXPECT_EQ(SaveToFile(path.c_str(), big.map.pixels, 8000), -1);
  }
  EXPECT_EQ(Sys_MemBlocksInUse(), blocks);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(dir.EntryCount(), 1u) << "the unfinished new file was removed";

  // A new file that cannot be completed is not left behind as a stub either.
  const std::string fresh = dir.File("fresh.psd");
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(big.map.SavePSD(("!:" + fresh).c_str(), false, 0), -1);
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(dir.EntryCount(), 1u);
  EXPECT_EQ(_openFilesCount, 0) << "a failed save keeps no file record";
}

TEST(PSDWriter, OnlyTheBangColonFormCreatesAFile) {
  kvltest::TempFolder dir{"kvl-psd"};
  const char bytes[] = "0123456789";
  const std::string missing = dir.File("new.psd");
  EXPECT_EQ(SaveToFile(missing.c_str(), const_cast<char*>(bytes), 10), -1);
  EXPECT_EQ(SaveToFile(("file:" + missing).c_str(), const_cast<char*>(bytes), 10), -1);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(SaveToFile(("!:" + dir.File("no-such-folder/new.psd")).c_str(), const_cast<char*>(bytes), 10),
            -1);

  ASSERT_EQ(SaveToFile(("!:" + missing).c_str(), const_cast<char*>(bytes), 10), 0);
  EXPECT_EQ(ReadBytes(missing), Bytes(bytes, bytes + 10));
  // An existing file is replaced through any of the path forms.
  ASSERT_EQ(SaveToFile(("file:" + missing).c_str(), const_cast<char*>(bytes), 4), 0);
  EXPECT_EQ(ReadBytes(missing), Bytes(bytes, bytes + 4));
  ASSERT_EQ(SaveToFile(missing.c_str(), const_cast<char*>(bytes + 4), 6), 0);
  EXPECT_EQ(ReadBytes(missing), Bytes(bytes + 4, bytes + 10));
  // Empty contents are a valid save; bad arguments are not.
  ASSERT_EQ(SaveToFile(missing.c_str(), nullptr, 0), 0);
  EXPECT_EQ(fs::file_size(missing), 0u);
  EXPECT_EQ(SaveToFile(missing.c_str(), nullptr, 3), -1);
  EXPECT_EQ(SaveToFile(missing.c_str(), const_cast<char*>(bytes), -1), -1);
  EXPECT_EQ(SaveToFile(nullptr, const_cast<char*>(bytes), 3), -1);
  EXPECT_EQ(SaveToFile(dir.path().c_str(), const_cast<char*>(bytes), 3), -1) << "a folder is no file";
  EXPECT_EQ(dir.EntryCount(), 1u);
  EXPECT_EQ(_openFilesCount, 0);
}

}  // namespace
