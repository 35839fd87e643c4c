// The PSD reader: files our writers make read back, the Part's examples,
// channel placement, and every refusal of a hostile file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/PSDTestFiles.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "support/TestFiles.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"

namespace {

using psdtest::Bytes;
using psdtest::Put16;
using psdtest::Put32;

// Holds one load's outcome. The result starts at -1, so a load that never ran cannot pass for a
// success, and the destructor releases the map even when an ASSERT leaves the test early. The
// fixture's helpers fill it through a reference, so one object owns the buffer from start to end.
struct Loaded {
  int result = -1;
  ABitMap map;
  ~Loaded() { map.FreeAndClear(); }
  // Channel k (0 alpha, 1 red, 2 green, 3 blue) of every pixel, row by row.
  Bytes Channel(int k) const {
    Bytes out;
    // Indexes the buffer as tightly packed 4-byte pixels, so the map must be 32-bit and uncropped.
    // After a refused load there is no buffer, which is why tests assert the result before they
    // call this.
    for (int i = 0; i < map.width * map.height; ++i) out.push_back(map.pixels[4 * i + k]);
    return out;
  }
};

// Gives each test its own temporary folder and the two ways in: the merged image through LoadPSD
// and the first layer through LoadPSDLayer. Tests that need exact bounds or allocation counts call
// the block readers directly instead.
class PSDReader : public ::testing::Test {
 protected:
  kvltest::TempFolder dir{"kvl-psd-reader"};

  // Writing again under the default name replaces the earlier file, which suits tests that load
  // one case after another. A test that needs two files at the same time must pass names of its
  // own.
  std::string Write(const Bytes& bytes, const std::string& name = "in.psd") {
    std::string path = dir.File(name);
    kvltest::WriteBytes(path, bytes);
    return path;
  }
  // LoadPSD through a file, as callers use it.
  void Merged(Loaded& out, const Bytes& file, bool withAlpha = true) {
    // The null last argument makes LoadPSD read the path; CallersBlockIsBoundedByItsAllocatedSize
    // passes a block there instead. The result is stored and not asserted, so the same helper
    // serves loads that should fail.
    out.result = out.map.LoadPSD(Write(file).c_str(), withAlpha, nullptr);
  }
  void FirstLayer(Loaded& out, const Bytes& file, bool withAlpha = true) {
    out.result = out.map.LoadPSDLayer(Write(file).c_str(), 0, withAlpha);
  }
};

// --------------------------------------------------------------------------
// Files our writers make

TEST_F(PSDReader, SavePSDFilesReadBackWithTheirChannels) {
  ABitMap source;
  source.Allocate(5, 3, 32);
  // 5 x 3 pixels of 4 bytes make 60 bytes. Since 29 is odd, i * 29 + 3 does not repeat within 256
  // steps, so all 60 bytes differ and a swapped channel or pixel shows.
  for (int i = 0; i < 60; ++i) source.pixels[i] = static_cast<std::uint8_t>(i * 29 + 3);
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "4 planes" : "3 planes");
    const std::string path = dir.NewFile(withAlpha ? "rgba.psd" : "rgb.psd");
    ASSERT_EQ(source.SavePSD(path.c_str(), withAlpha, 0), 0);
    Loaded back;
    // Alpha is asked for in both rounds, also for the file saved with 3 planes; that is what makes
    // the expected alpha of 0 below a statement about the file and not about the request.
    back.result = back.map.LoadPSD(path.c_str(), true, nullptr);
    ASSERT_EQ(back.result, 0);
    ASSERT_EQ(back.map.width, 5);
    ASSERT_EQ(back.map.height, 3);
    for (int i = 0; i < 15; ++i) {
      for (int k = 1; k < 4; ++k) EXPECT_EQ(back.map.pixels[4 * i + k], source.pixels[4 * i + k]);
      // A 3-plane file has no alpha: the Part's example reads it as 0.
      EXPECT_EQ(back.map.pixels[4 * static_cast<std::size_t>(i)],
                withAlpha ? source.pixels[4 * static_cast<std::size_t>(i)] : 0);
    }
  }
  source.Free();
}

TEST_F(PSDReader, CroppedMapSavedAtFullSizeReadsBackWithItsMargins) {
  ABitMap source;
  source.defaultValue = 0x11223344u;
  // The stored area is rows 1 to 2 and columns 2 to 4 of a 6 x 4 image: 6 pixels, so the 24 bytes
  // filled below are the whole buffer. The other 18 pixels have no storage.
  source.AllocateCropped(6, 4, 1, 2, 3, 5, 32);
  for (int i = 0; i < 24; ++i) source.pixels[i] = static_cast<std::uint8_t>(i * 7 + 100);
  const std::string path = dir.NewFile("cropped.psd");
  ASSERT_EQ(source.SavePSD(path.c_str(), true, 0), 0);
  Loaded back;
  back.result = back.map.LoadPSD(path.c_str(), true, nullptr);
  ASSERT_EQ(back.result, 0);
  // The walk covers the full 6 x 4 size. ReadValue32 supplies the expected pixel both inside the
  // stored area and in the margin, so the file must hold real samples for the margin too.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(LoadPixel32(back.map.pixels + 4 * std::int64_t{y * 6 + x}), source.ReadValue32(x, y));
  }
  source.Free();
}

TEST_F(PSDReader, LayeredFilesGiveTheirFirstLayerAndTheirMergedImage) {
  ABitMap layers[2], merged, mask;
  for (ABitMap* m : {&layers[0], &layers[1], &merged, &mask}) m->Allocate(4, 3, 32);
  // Each map gets its own step and offset over its 48 bytes, so reading the wrong layer, or the
  // merged image in place of a layer, gives other values.
  for (int i = 0; i < 48; ++i) {
    layers[0].pixels[i] = static_cast<std::uint8_t>(i * 5 + 1);
    layers[1].pixels[i] = static_cast<std::uint8_t>(i * 3 + 2);
    merged.pixels[i] = static_cast<std::uint8_t>(i * 13 + 9);
    mask.pixels[i] = static_cast<std::uint8_t>(i * 17);
  }
  ABitMap* list[2] = {&layers[0], &layers[1]};
  for (ABitMap* withMask : {static_cast<ABitMap*>(nullptr), &mask}) {
    SCOPED_TRACE(withMask ? "masked" : "shading");
    const std::string path = dir.NewFile(withMask ? "masked.psd" : "shading.psd");
    ASSERT_EQ(SavePSDMultiLayered(path.c_str(), list, 2, &merged, withMask, 0x40000000L), 0);
    // The same file is read both ways: layer 0 must be the first map of the list, and the flat
    // reading must be the separate merged map, not a blend worked out from the layers.
    Loaded first, flat;
    first.result = first.map.LoadPSDLayer(path.c_str(), 0, true);
    flat.result = flat.map.LoadPSD(path.c_str(), true, nullptr);
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(flat.result, 0);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(first.map.pixels[4 * static_cast<std::size_t>(i)], 0)
          << "the background layer has no transparency";
      EXPECT_EQ(flat.map.pixels[4 * static_cast<std::size_t>(i)], 0) << "the merged image has three planes";
      for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(first.map.pixels[4 * i + k], layers[0].pixels[4 * i + k]);
        EXPECT_EQ(flat.map.pixels[4 * i + k], merged.pixels[4 * i + k]);
      }
    }
  }
  for (ABitMap* m : {&layers[0], &layers[1], &merged, &mask}) m->Free();
}

// --------------------------------------------------------------------------
// The Part's examples and channel placement

TEST_F(PSDReader, FileChannelsFillThePixelChannelsInOrder) {
  // A row of the table is one file and one request. The list mixes channel counts below, at and
  // above what a map can take with both storage forms, since skipping an unwanted plane differs
  // between raw and run-length data.
  struct Case {
    int channels;
    bool packBits;
    bool withAlpha;
  };
  // One channel gives red only; a run-length table of 4 channels is skipped
  // whole when 3 are asked for.
  for (const Case& c :
       {Case{1, false, true}, Case{1, true, true}, Case{3, false, true}, Case{4, true, false},
        Case{4, true, true}, Case{4, false, true}, Case{5, true, true}, Case{2, true, false}}) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.packBits ? " run-length" : " raw") +
                 (c.withAlpha ? " alpha" : ""));
    // PackRow splits a 150-byte row into literals of 128 and 22 bytes, so a packed row takes 152
    // bytes with its two run headers.
    const int w = 150, h = 3;  // rows longer than one literal run
    Loaded l;
    Merged(l, psdtest::FlatFile(c.channels, w, h, c.packBits), c.withAlpha);
    ASSERT_EQ(l.result, 0);
    // The number of planes that reach the map: 5 channels with alpha give 4 and the fifth is
    // ignored, 4 without alpha give 3, and 2 stay 2. Pixel bytes beyond that number must read 0,
    // not leftover memory.
    const int read = std::min(c.channels, c.withAlpha ? 4 : 3);
    for (int f = 0; f < 4; ++f) {
      // File order and pixel order differ: file channel 0 is red and goes to pixel byte 1, while
      // the fourth channel is alpha and goes to byte 0. The reader's own table is used here to
      // find the byte.
      const int k = kPSDPixelByteOfFileChannel[f];
      EXPECT_EQ(l.Channel(k), f < read ? psdtest::Plane(f, w, h) : Bytes(static_cast<std::size_t>(w) * h, 0))
          << "file channel " << f;
    }
  }
}

TEST_F(PSDReader, RunHeadersCopyRepeatAndSkip) {
  struct Case {
    const char* what;
    Bytes runs;
    Bytes pixels;  // empty: refused
  };
  // A header n from 0 up copies n + 1 bytes, and a negative one other than -128 repeats the next
  // byte 1 - n times. So 0x81, which is -127, asks for 128 samples where the channel has 4, and is
  // refused. In the no-op case 0x80 is skipped three times, the last time after the channel is
  // already full; a real run in that place, as in "bytes left over", is refused.
  const Case cases[] = {
      {"0 copies one byte", {0x00, 7, 0x00, 8, 0x00, 9, 0x00, 10}, {7, 8, 9, 10}},
      {"-1 repeats twice", {0xFF, 5, 0xFF, 6}, {5, 5, 6, 6}},
      {"-127 repeats 128 times", {0x81, 3}, {}},
      {"-128 is a no-op", {0x80, 0x01, 1, 2, 0x80, 0xFF, 4, 0x80}, {1, 2, 4, 4}},
      {"a literal run of 4", {0x03, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"a run past the channel", {0x02, 1, 2, 3, 0xFE, 4}, {}},
      {"input ending early", {0x01, 1, 2}, {}},
      {"a literal cut by the end", {0x05, 1, 2}, {}},
      {"bytes left over", {0x03, 1, 2, 3, 4, 0x00, 9}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Builds what a stored channel looks like: the compression field 1, a single row count because
    // the channel is 4 x 1, then the runs. The count is the true length, so a refusal comes from
    // the runs and not from the table.
    Bytes channel;
    Put16(channel, 1);
    Put16(channel, static_cast<unsigned>(c.runs.size()));
    psdtest::Append(channel, c.runs);
    ABitMap map;
    const int result = map.ReadAlphaFromBuffer(reinterpret_cast<char*>(channel.data()),
                                               static_cast<int>(channel.size()), 4, 1, 8, 0, 0, 1, 4);
    // An empty expectation stands for a refusal, which must also leave the map without a buffer.
    // An accepted channel gives an 8-bit map, so its 4 pixels are 4 bytes.
    if (c.pixels.empty()) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(map.pixels, nullptr);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(Bytes(map.pixels, map.pixels + 4), c.pixels);
    }
    map.FreeAndClear();
  }
}

TEST_F(PSDReader, RunsGoOnFromOneRowIntoTheNext) {
  // One repeat run of 6 bytes covers both rows of a 3 x 2 channel: the
  // counts only locate the channel.
  psdtest::Header h;
  // The header's defaults of 2 rows and 3 columns stay, so one channel has 6 samples.
  h.channels = 1;
  Bytes file = psdtest::HeaderBytes(h);
  // Three zero lengths: colour data, resources and layer section, all empty. The image data
  // follows directly.
  for (int i = 0; i < 3; ++i) Put32(file, 0);
  Put16(file, 1);
  Put16(file, 1);
  Put16(file, 1);
  // 0xFB is -5, so 42 is repeated 6 times. The two row counts of 1 add up to these 2 bytes, but
  // the second one covers the value byte, not a header. A decoder that started row 1 from its
  // count would take 42 for a run header.
  file.insert(file.end(), {0xFB, 42});
  Loaded l;
  Merged(l, file);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.Channel(1), Bytes(6, 42));
}

TEST_F(PSDReader, FileWithoutLayersGivesItsMergedImageWithoutAlpha) {
  Loaded l;
  // With no layer section the layer reader falls back to the merged image. Alpha is asked for and
  // the file has a fourth plane, yet the result carries alpha 0, unlike LoadPSD of a file with 4
  // channels.
  FirstLayer(l, psdtest::FlatFile(4, 3, 2, true), true);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.Channel(1), psdtest::Plane(0, 3, 2));
  EXPECT_EQ(l.Channel(3), psdtest::Plane(2, 3, 2));
  EXPECT_EQ(l.Channel(0), Bytes(6, 0));
}

// A 6 x 4 image whose first layer stores transparency first, as real files do.
struct LayerFixture {
  psdtest::Header header;
  psdtest::Layer layer;
  std::vector<Bytes> merged;
  // The rectangle may lie partly or wholly outside the image or be empty; an empty one gives
  // channels that hold nothing but their compression field. It must not be inverted, because width
  // and height size the planes.
  LayerFixture(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right, bool packBits) {
    header.columns = 6;
    header.rows = 4;
    layer = {top, left, bottom, right, {}, "Bottom"};
    const int w = right - left, h = bottom - top;
    // Storage order differs from pixel order on purpose: a reader that goes by position and not by
    // id puts transparency into red. Plane id + 3 gives each channel its own samples, for example
    // plane 2 for id -1 and plane 3 for red. The -2 channel must be passed over.
    for (int id : {-1, 0, 1, 2, -2}) {
      layer.channels.push_back({id, psdtest::LayerChannel(psdtest::Plane(id + 3, w, h), w, h, packBits)});
    }
    // Planes 9 to 11 are not used by the layer, so a reader that wrongly falls back to the merged
    // image is caught.
    for (int c = 0; c < 3; ++c) merged.push_back(psdtest::Plane(9 + c, 6, 4));
  }
  Bytes File(int count = 0) const {
    // A second layer of one pixel with a single raw red channel: a compression field of 0 and the
    // sample 77. Its record stands between the first record and the first layer's data, so the
    // reader has to step over it to find that data.
    psdtest::Layer top = {0, 0, 1, 1, {{0, {0, 0, 77}}}, "Top"};
    return psdtest::LayeredFile(header, {layer, top}, merged, count);
  }
};

// Checks the placement pixel by pixel. The map has the size of the image, 6 x 4, whatever the
// layer's rectangle is; pixels the layer does not cover are 0, and a layer that covers none still
// loads with result 0.
TEST_F(PSDReader, FirstLayerPlacedByChannelIdsAtItsClippedRectangle) {
  struct Case {
    const char* what;
    std::int32_t top, left, bottom, right;
  };
  for (const Case& c :
       {Case{"covering", 0, 0, 4, 6}, Case{"inside", 1, 2, 3, 5}, Case{"over the edges", -1, -2, 2, 8},
        Case{"outside", 10, 10, 12, 13}, Case{"empty", 2, 2, 2, 2}}) {
    for (bool packBits : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (packBits ? " run-length" : " raw"));
      const LayerFixture f(c.top, c.left, c.bottom, c.right, packBits);
      for (bool withAlpha : {false, true}) {
        Loaded l;
        FirstLayer(l, f.File(), withAlpha);
        ASSERT_EQ(l.result, 0);
        ASSERT_EQ(l.map.width, 6);
        ASSERT_EQ(l.map.height, 4);
        const int w = c.right - c.left;
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 6; ++x) {
            const bool inside = y >= c.top && y < c.bottom && x >= c.left && x < c.right;
            // Index into the layer's own plane, whose rows are as wide as the unclipped rectangle.
            // For "over the edges" w is 10, and map pixel (0, 0) is sample (0 + 1) * 10 + (0 + 2)
            // = 12. Clipping must skip samples without changing the row stride.
            const int at = inside ? (y - c.top) * w + (x - c.left) : 0;
            const auto sample = [&](int id) {
              return inside ? psdtest::Plane(id + 3, w, c.bottom - c.top)[at] : 0;
            };
            const std::uint8_t* p = l.map.pixels + 4 * std::int64_t{y * 6 + x};
            EXPECT_EQ(p[1], sample(0));
            EXPECT_EQ(p[2], sample(1));
            EXPECT_EQ(p[3], sample(2));
            EXPECT_EQ(p[0], withAlpha ? sample(-1) : 0);
          }
        }
      }
    }
  }
}

TEST_F(PSDReader, FirstLayerWithMoreChannelsThanARecordHoldsIsRead) {
  // Layers with a layer mask and a vector mask have six channels and more;
  // only the record parser stops at five.
  LayerFixture f(0, 0, 4, 6, true);
  // These two make seven channels. One is run-length and the other raw, since the compression
  // field belongs to the channel and not to the layer. Neither id has a place in the map, so the
  // colours and alpha must come out as with five.
  f.layer.channels.push_back({-3, psdtest::LayerChannel(psdtest::Plane(0, 6, 4), 6, 4, true)});
  f.layer.channels.push_back({7, psdtest::LayerChannel(psdtest::Plane(1, 6, 4), 6, 4, false)});
  Loaded l;
  FirstLayer(l, f.File());
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.Channel(1), psdtest::Plane(3, 6, 4));
  EXPECT_EQ(l.Channel(3), psdtest::Plane(5, 6, 4));
  EXPECT_EQ(l.Channel(0), psdtest::Plane(2, 6, 4));
}

TEST_F(PSDReader, NegativeLayerCountCountsItsLayers) {
  const LayerFixture f(0, 0, 4, 6, true);
  Loaded l;
  // The count is stored as 0xFFFE. The reader must take its absolute value, 2; read as unsigned it
  // would be 65534 layers, more than the section can hold.
  FirstLayer(l, f.File(-2));
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(l.Channel(1), psdtest::Plane(3, 6, 4));
}

TEST_F(PSDReader, TwentyFiveAlphaNamesGiveTwentyOne) {
  Bytes data;
  for (int i = 0; i < 25; ++i) {
    const std::string name = "Alpha " + std::to_string(i + 1);
    // The names are stored as a length byte followed by the characters, with no terminator, back
    // to back. The reader must turn them into C strings.
    data.push_back(static_cast<std::uint8_t>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
  }
  Bytes resources;
  // The names sit in the second resource, 0x03EE. The first has another id and an odd body of 3
  // bytes, so it is found only if the reader skips the named head, the body and the padding byte
  // that makes the length even.
  for (const char* other : {"\x03\xED", "\x03\xEE"}) {
    resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
    resources.insert(resources.end(), other, other + 2);
    resources.insert(resources.end(), {3, 'a', 'b', 'c'});  // a named resource
    const Bytes& body = other[1] == '\xEE' ? data : Bytes{1, 2, 3};
    Put32(resources, static_cast<std::uint32_t>(body.size()));
    psdtest::Append(resources, body);
    if (body.size() % 2 != 0) resources.push_back(0);
  }
  static char names[kPSDMaxAlphaNames][256];
  EXPECT_EQ(ExtractResourceDataBlockAlphaNames(reinterpret_cast<char*>(resources.data()),
                                               static_cast<int>(resources.size()), names),
            21);
  EXPECT_STREQ(names[0], "Alpha 1");
  EXPECT_STREQ(names[20], "Alpha 21");
}

TEST_F(PSDReader, AlphaNamesStayInsideTheirResource) {
  struct Case {
    const char* what;
    Bytes resources;
    int count;
  };
  // The stated size is independent of the body, so a case can claim more than it holds. The two
  // zero bytes after the id are an empty name with its padding. No padding follows an odd body, so
  // the last resource must be accepted without it.
  const auto resource = [](std::uint32_t size, const Bytes& body) {
    Bytes r = {'8', 'B', 'I', 'M', 0x03, 0xEE, 0, 0};
    Put32(r, size);
    psdtest::Append(r, body);
    return r;
  };
  Bytes longName(1, 255);
  longName.resize(256, 'x');
  // In the cut case the body is 5 bytes: the name "a" takes 2, then a length of 5 meets just 2
  // remaining bytes, so the count stays 1. Names of length 0 do count, giving 3 for three zero
  // bytes.
  const Case cases[] = {
      {"not 8BIM", {'8', 'B', 'I', 'X', 0x03, 0xEE, 0, 0, 0, 0, 0, 2, 1, 'a'}, 0},
      {"size past the section", resource(9, {1, 'a'}), 0},
      {"a name cut by the resource's end", resource(5, {1, 'a', 5, 'b', 'c'}), 1},
      {"a 255-character name", resource(256, longName), 1},
      {"empty names", resource(3, {0, 0, 0}), 3},
      {"a cut head", {'8', 'B', 'I', 'M', 0x03}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A block of exactly the resource's size puts the end of the data at the end of the
    // allocation, where a memory checker can notice a read beyond it.
    std::vector<char> exact(c.resources.begin(), c.resources.end());
    static char names[kPSDMaxAlphaNames][256];
    EXPECT_EQ(ExtractResourceDataBlockAlphaNames(exact.data(), static_cast<int>(exact.size()), names),
              c.count);
    if (std::string(c.what) == "a 255-character name") {
      // 255 characters and the terminator fill the 256-byte entry completely, the longest name a
      // length byte can state.
      EXPECT_EQ(std::strlen(names[0]), 255u);
    }
  }
}

// --------------------------------------------------------------------------
// Layer records

Bytes RecordNamed(const std::string& name, int channels = 3) {
  psdtest::Layer l{0, 0, 2, 2, {}, name};
  // The channel data is 6 bytes, a compression field and 2 x 2 samples, but what reaches the
  // record is its length. The parser never sees the data itself.
  for (int i = 0; i < channels; ++i) l.channels.push_back({i, Bytes(6, 0)});
  return psdtest::RecordBytes(l);
}

TEST_F(PSDReader, LayerNumberReadFromTheNameDigits) {
  // The digits are appended in decimal to the number passed in: start 1 with "10" goes 1, 11, 110.
  // Other characters are skipped, so "L2y3" gives 23, a name without digits leaves the number as
  // it was, and a value too large stops at the largest int.
  struct Case {
    std::string name;
    int start, number;
  };
  for (const Case& c : {Case{"Layer 10", 0, 10}, Case{"Layer 10", 1, 110}, Case{"no digits", 7, 7},
                        Case{"12345678901234567890", 0, 2147483647}, Case{"L2y3", 0, 23}}) {
    SCOPED_TRACE(c.name);
    Bytes record = RecordNamed(c.name);
    int remaining = static_cast<int>(record.size());
    PSDLayerRecord parsed;
    int number = c.start;
    char* data = reinterpret_cast<char*>(record.data());
    // The returned pointer and the remaining count move together, here over the whole record, so a
    // caller can parse the next record from where this one ended.
    EXPECT_EQ(PSDLayerRecordParse(data, remaining, parsed, &number), data + record.size());
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(parsed.name + 1), parsed.name[0]), c.name);
    EXPECT_EQ(parsed.channelCount, 3);
    EXPECT_EQ(parsed.channels[2].id, 2);
    EXPECT_EQ(parsed.channels[2].length, 6u);
    EXPECT_EQ(std::memcmp(parsed.blendKey, "norm", 4), 0);
    EXPECT_EQ(parsed.opacity, 255);
  }
}

TEST_F(PSDReader, LayerRecordStopsWhereItCannotGoOn) {
  Bytes good = RecordNamed("Top");
  // The fixed part is 34 bytes without its channel entries: 16 for the rectangle, 2 for the
  // channel count, 4 each for signature, blend key, the opacity group and the extra length. Three
  // entries of 6 bytes add 18, so the extra data starts at 52 and the blend signature at 36.
  const auto extraAt = static_cast<std::ptrdiff_t>(34 + 18);  // 3 channels
  struct Case {
    const char* what;
    Bytes record;
    std::ptrdiff_t reached;
  };
  Bytes six = RecordNamed("x", 6);
  Bytes negative = good;
  negative[16] = negative[17] = 0xFF;  // -1 channels
  Bytes badSignature = good;
  badSignature[36] = 'X';
  Bytes longExtra = good;
  longExtra[extraAt - 1] += 1;  // E one byte past the record
  Bytes longMask = good;
  longMask[extraAt + 3] = 40;  // M past the extra data
  Bytes longName = good;
  longName[extraAt + 8] = 200;  // name past the extra data
  // The last number is how far the parser gets before it gives up. A field that is read and then
  // rejected counts as passed: a bad signature stops at 40, behind its 4 bytes. A name that does
  // not fit stops at its length byte. A record cut to 10 bytes stops at 8, after two whole
  // coordinates.
  const Case cases[] = {
      {"six channels", six, 18},
      {"a negative channel count", negative, 18},
      {"not 8BIM", badSignature, 40},
      {"extra data past the record", longExtra, extraAt},
      {"mask data past the extra data", longMask, extraAt + 4},
      {"name past the extra data", longName, extraAt + 8},
      {"cut in the fixed part", Bytes(good.begin(), good.begin() + 10), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> exact(c.record.begin(), c.record.end());
    int remaining = static_cast<int>(exact.size());
    PSDLayerRecord parsed;
    EXPECT_EQ(PSDLayerRecordParse(exact.data(), remaining, parsed, nullptr) - exact.data(), c.reached);
    // Pointer and remaining count must agree after a failure as well, or a caller that goes on
    // from here would misjudge how much input is left.
    EXPECT_EQ(remaining, static_cast<int>(exact.size() - c.reached));
    // A caller may walk channels[0 .. channelCount) of any record it gets.
    EXPECT_GE(parsed.channelCount, 0);
    EXPECT_LE(parsed.channelCount, 5);
  }
}

TEST_F(PSDReader, LayerMaskDataOfTwentyAndMore) {
  // The lengths take three paths: 20 has all fields and the filler, 36 has the fields but the
  // filler is not taken, and 8 is too short for any field. In all three the mask data must be
  // skipped by its stated length, or the name behind it is misread.
  for (std::uint32_t maskLength : {20u, 36u, 8u}) {
    SCOPED_TRACE(maskLength);
    Bytes record = RecordNamed("m");
    const std::size_t extraAt = 34 + 18;
    Bytes mask;
    for (std::uint32_t v : {1u, 2u, 3u, 4u}) Put32(mask, v);
    mask.insert(mask.end(), {200, 1, 0xAB, 0xCD});
    // For 36 this appends bytes of 9, and for 8 it cuts the data within the rectangle.
    mask.resize(maskLength, 9);
    record[extraAt + 3] = static_cast<std::uint8_t>(maskLength);
    record.insert(record.begin() + extraAt + 4, mask.begin(), mask.end());
    // The inserted bytes belong to the extra data, so its length must grow along with the mask
    // length. The name "m" gives 12 bytes of extra data, and a mask of 20 makes it 32; without
    // this the parser would find the mask or the name outside its bounds.
    const std::uint32_t extra = (record[extraAt - 2] << 8 | record[extraAt - 1]) + maskLength;
    record[extraAt - 2] = static_cast<std::uint8_t>(extra >> 8);
    record[extraAt - 1] = static_cast<std::uint8_t>(extra);
    int remaining = static_cast<int>(record.size());
    PSDLayerRecord parsed;
    char* data = reinterpret_cast<char*>(record.data());
    ASSERT_EQ(PSDLayerRecordParse(data, remaining, parsed, nullptr), data + record.size());
    EXPECT_EQ(parsed.maskDataLength, maskLength);
    EXPECT_EQ(parsed.maskBottom, maskLength >= 20 ? 3 : 0);
    EXPECT_EQ(parsed.maskDefaultColor, maskLength >= 20 ? 200 : 0);
    EXPECT_EQ(parsed.maskFiller, maskLength == 20 ? 0xABCD : 0);
    EXPECT_EQ(parsed.name[0], 1);
  }
}

// --------------------------------------------------------------------------
// Refusals of the whole-file readers

Bytes Patched(Bytes file, std::size_t at, std::uint32_t value, int width = 4) {
  // Writes the value big-endian over width bytes, from the last byte back. The file is taken by
  // value and keeps its size, so the sound original can serve for the next case.
  for (int i = width - 1; i >= 0; --i, value >>= 8) file[at + i] = static_cast<std::uint8_t>(value);
  return file;
}

TEST_F(PSDReader, HostileFilesAreRefusedAndLeaveNoBuffer) {
  const Bytes flat = psdtest::FlatFile(3, 3, 2, true);
  const Bytes raw = psdtest::FlatFile(3, 3, 2, false);
  // Builds a raw file from a changed header. The planes follow the channel count but stay 3 x 2,
  // so the 57-channel file has all its data and must be refused for its count alone.
  const auto header = [](auto change) {
    psdtest::Header h;
    change(h);
    std::vector<Bytes> planes;
    for (unsigned c = 0; c < h.channels && c < 60; ++c)
      planes.push_back(psdtest::Plane(static_cast<int>(c), 3, 2));
    return psdtest::FlatFile(h, planes, false);
  };
  Bytes zeroCount = flat;
  // The header is 26 bytes, followed by three section lengths at 26, 30 and 34 and the compression
  // field at 38. The row counts therefore start at 40.
  zeroCount[40] = zeroCount[41] = 0;  // the first row count
  Bytes overrun = flat;
  // The last packed row is 4 bytes, a header and 3 samples, so this position is its run header.
  overrun[flat.size() - 4] = 0x81;  // the last row: 128 repeats for 3 bytes
  Bytes compression2 = raw;
  compression2[39] = 2;
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"signature", header([](psdtest::Header& h) { h.signature = "8BPX"; })},
      {"version 2", header([](psdtest::Header& h) { h.version = 2; })},
      {"depth 16", header([](psdtest::Header& h) { h.depth = 16; })},
      {"depth 1", header([](psdtest::Header& h) { h.depth = 1; })},
      {"0 x 0", header([](psdtest::Header& h) { h.rows = h.columns = 0; })},
      {"40000 x 1", header([](psdtest::Header& h) {
         h.columns = 40000;
         h.rows = 1;
       })},
      {"1 x 40000", header([](psdtest::Header& h) {
         h.rows = 40000;
         h.columns = 1;
       })},
      {"negative rows", header([](psdtest::Header& h) { h.rows = 0x80000002u; })},
      {"30000 x 30000, more than one block", header([](psdtest::Header& h) { h.rows = h.columns = 30000; })},
      {"0 channels", header([](psdtest::Header& h) { h.channels = 0; })},
      {"57 channels", header([](psdtest::Header& h) { h.channels = 57; })},
      {"colour data past the end", Patched(raw, 26, static_cast<std::uint32_t>(raw.size()))},
      {"resources past the end", Patched(raw, 30, 0xFFFFFFFFu)},
      {"layer section past the end", Patched(raw, 34, 0x80000000u)},
      {"raw data short by one", Bytes(raw.begin(), raw.end() - 1)},
      {"run-length data short by one", Bytes(flat.begin(), flat.end() - 1)},
      {"row-count table past the end", Bytes(flat.begin(), flat.begin() + 45)},
      {"a zero row count", zeroCount},
      {"a run past its channel", overrun},
      {"compression 2", compression2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // None of these files has a usable layer, so the layer reader ends up at the merged image as
    // well and must refuse the same faults.
    for (bool layer : {false, true}) {
      Loaded l;
      l.map.Allocate(2, 2, 32);  // a buffer from before is released too
      if (layer) {
        FirstLayer(l, c.file);
      } else {
        Merged(l, c.file);
      }
      EXPECT_EQ(l.result, -1);
      EXPECT_EQ(l.map.pixels, nullptr);
    }
  }
}

TEST_F(PSDReader, LargeImageWithoutItsDataIsRefusedBeforeAnyMapIsAllocated) {
  for (bool packBits : {false, true}) {
    SCOPED_TRACE(packBits ? "run-length" : "raw");
    psdtest::Header h;
    // The map would take 20000 * 20000 * 4 = 1.6 billion bytes, which still fits a signed 32-bit
    // size. The dimensions alone are no reason to refuse; the reader has to compare them with the
    // data present.
    h.rows = h.columns = 20000;
    Bytes file = psdtest::HeaderBytes(h);
    for (int i = 0; i < 3; ++i) Put32(file, 0);
    Put16(file, packBits ? 1 : 0);
    // The fill value 1 makes each row count 0x0101, or 257 bytes. The 60000 rows then claim over
    // 15 MB where 100 bytes follow the table. For the raw form the same bytes are far fewer than
    // the 1.2 billion samples needed.
    file.resize(file.size() + std::size_t{3} * 20000 * 2 + 100, 1);  // the whole table, hardly any runs
    for (bool layer : {false, true}) {
      const std::int32_t allocated = gAllocatedMem;
      ABitMap map;
      EXPECT_EQ(layer ? PSDLoadLayerFromBlock(map, file.data(), file.size(), true)
                      : PSDLoadMergedFromBlock(map, file.data(), file.size(), true),
                -1);
      // Allows small working memory but no map. The unsigned cast turns a drop in the counter into
      // a huge number, so that fails too.
      EXPECT_LT(static_cast<std::uint32_t>(gAllocatedMem - allocated), 1u << 20);
    }
  }
}

TEST_F(PSDReader, EveryCutOfALayeredFileIsRefused) {
  const LayerFixture f(1, 1, 3, 4, true);
  const Bytes file = f.File();
  // The merged image is last in the file, so the longer cuts leave the first layer complete. The
  // layer reader must refuse those as well. The cut at 0 hands over an empty block.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    ABitMap merged, layer;
    EXPECT_EQ(PSDLoadMergedFromBlock(merged, part.data(), part.size(), true), -1);
    EXPECT_EQ(PSDLoadLayerFromBlock(layer, part.data(), part.size(), true), -1);
    merged.FreeAndClear();
    layer.FreeAndClear();
  }
}

TEST_F(PSDReader, HostileLayerSectionsAreRefused) {
  const LayerFixture f(0, 0, 4, 6, true);
  const Bytes file = f.File();
  // Positions after the 26-byte header and two empty sections: the layer section's length, the
  // layer info's length, the layer count and the first record. In that record the channel entries
  // start at 18, and with five of them the blend signature is at 48 and the extra length at 60.
  const std::size_t sectionAt = 34, infoAt = 38, countAt = 42, recordAt = 44;
  psdtest::Layer longChannel = f.layer;
  longChannel.channels[1].data.resize(longChannel.channels[1].data.size() - 3);  // the record states more
  Bytes shortChannel = psdtest::LayeredFile(f.header, {f.layer}, f.merged);
  Bytes zeroRowCount = shortChannel;
  // The red channel's first row count: after the transparency channel.
  const std::size_t redAt = recordAt + psdtest::RecordBytes(f.layer).size() + f.layer.channels[0].data.size();
  zeroRowCount[redAt + 2] = zeroRowCount[redAt + 3] = 0;
  Bytes badRun = shortChannel;
  badRun[redAt + 2 + 8] = 0x81;  // the first row of red: 128 repeats
  Bytes layerCompression2 = shortChannel;
  layerCompression2[redAt + 1] = 2;
  psdtest::Layer upsideDown = f.layer;
  std::swap(upsideDown.top, upsideDown.bottom);
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"section past the end", Patched(file, sectionAt, static_cast<std::uint32_t>(file.size()))},
      {"layer info past its section", Patched(file, infoAt, static_cast<std::uint32_t>(file.size()))},
      {"32767 layers in a small section", Patched(file, countAt, 32767, 2)},
      {"a record's channel count of 65535", Patched(file, recordAt + 16, 65535, 2)},
      {"extra data past the section", Patched(file, recordAt + 18 + 30 + 12, 0x7FFFFFFFu)},
      {"blend signature", Patched(file, recordAt + 18 + 30, 0x38424958u)},
      {"a channel past the section", Patched(file, recordAt + 18 + 6 + 2, 0x00100000u)},
      {"channel data shorter than its rows", psdtest::LayeredFile(f.header, {longChannel}, f.merged)},
      {"a zero row count", zeroRowCount},
      {"a run past its channel", badRun},
      {"bottom above top", psdtest::LayeredFile(f.header, {upsideDown}, f.merged)},
      {"compression 2 in a layer channel", layerCompression2},
  };
  ABitMap sound;  // the file the hostile ones are made from reads
  EXPECT_EQ(PSDLoadLayerFromBlock(sound, shortChannel.data(), shortChannel.size(), true), 0);
  sound.FreeAndClear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    FirstLayer(l, c.file);
    EXPECT_EQ(l.result, -1);
    EXPECT_EQ(l.map.pixels, nullptr);
  }
}

TEST_F(PSDReader, EveryFailedAllocationEndsInAStatusWithNothingKept) {
  const LayerFixture f(0, 0, 4, 6, true);
  const std::string path = Write(f.File());
  for (bool layer : {false, true}) {
    // Makes the k-th allocation fail, with k growing until the load finishes before reaching it.
    // If a load makes 3 allocations, k = 1 to 3 must give -1, and k = 4 sees 3 calls, expects
    // success and ends the loop.
    for (long k = 1;; ++k) {
      SCOPED_TRACE(k);
      const std::int32_t before = Sys_MemBlocksInUse();
      ABitMap map;
      Sys_MemArmTestSeam(k);
      const int result =
          layer ? map.LoadPSDLayer(path.c_str(), 0, true) : map.LoadPSD(path.c_str(), true, nullptr);
      const long calls = Sys_MemTestSeamCalls();
      Sys_MemDisarmTestSeam();
      // The map is released before the count is compared, so what remains above the starting
      // number is a leak inside the reader. The seam is disarmed first, so it cannot affect later
      // allocations.
      map.FreeAndClear();
      EXPECT_EQ(Sys_MemBlocksInUse(), before);
      if (calls < k) {
        EXPECT_EQ(result, 0);
        break;
      }
      EXPECT_EQ(result, -1);
    }
  }
}

TEST_F(PSDReader, FailingLoadsCloseTheirFiles) {
  const std::string path = Write(Bytes(100, 'x'));
  // The files open but fail on their signature. Repeating it lets a handle lost on the failure
  // path add up, and the open-file count must be back at 0.
  for (int i = 0; i < 1000; ++i) {
    ABitMap map;
    ASSERT_EQ(map.LoadPSD(path.c_str(), false, nullptr), -1);
  }
  EXPECT_EQ(_openFilesCount, 0);
}

TEST_F(PSDReader, HeaderOfTheFirstFileReadIsRecordedOnce) {
  // The flags live as long as the program: look at them in a new process
  // that runs this test alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string first = Write(psdtest::FlatFile(4, 5, 3, false), "first.psd");
  const std::string second = Write(psdtest::FlatFile(1, 2, 7, true), "second.psd");
  const std::string broken = Write(Bytes(40, 0), "broken.psd");
  // The merged reader and the layer reader each record their own first file into the same header.
  // A refused file does not use up the chance, a second merged load changes nothing, and the first
  // layer load then replaces the values. The files differ in channels and size so that the child
  // can tell which one was recorded.
  EXPECT_EXIT(
      {
        ABitMap map;
        map.LoadPSD(broken.c_str(), true, nullptr);  // refused: not recorded
        map.LoadPSD(first.c_str(), true, nullptr);
        const bool merged = _psdHeaderTamplate.channels == 4 && _psdHeaderTamplate.columns == 5 &&
                            _psdHeaderTamplate.rows == 3 && _psdHeaderTamplate.depth == 8 &&
                            _psdHeaderTamplate.mode == PSDModeRGB;
        map.LoadPSD(second.c_str(), true, nullptr);
        const bool kept = _psdHeaderTamplate.channels == 4;
        map.LoadPSDLayer(second.c_str(), 0, true);  // the layer reader's own first file
        const bool layer = _psdHeaderTamplate.channels == 1 && _psdHeaderTamplate.rows == 7;
        map.FreeAndClear();
        std::exit(merged && kept && layer ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --------------------------------------------------------------------------
// LoadFromFile

TEST_F(PSDReader, LoadFromFileGivesWholeRegularFilesOnly) {
  const std::string path = Write(Bytes{1, 2, 3, 4, 5});
  int size = -1;
  char* block = LoadFromFile(path.c_str(), &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 5);
  // The allocator's size must be the file's exact size, because LoadPSD learns the length of a
  // block handed to it from nowhere else in its arguments.
  EXPECT_EQ(Sys_GetMemSize(block), 5);
  EXPECT_EQ(std::memcmp(block, "\1\2\3\4\5", 5), 0);
  MY_MEM_FREE(block);

  const std::string fifo = dir.File("fifo");
  // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader that
  // does not check for a regular file may hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.File("big.psd");
  {
    kvltest::WriteBytes(big, {});
    // 2 to the 31st is one more than the largest int, the type the size is returned in. Being
    // sparse, the file need not take up that much disk space.
    std::filesystem::resize_file(big, std::uintmax_t{1} << 31);  // sparse: 2 GiB
  }
  for (const std::string& refused :
       {dir.File("missing.psd"), Write({}, "empty.psd"), dir.path(), fifo, big}) {
    SCOPED_TRACE(refused);
    // Set to -1 again so that the 0 expected after a failure is known to be written by the call.
    size = -1;
    EXPECT_EQ(LoadFromFile(refused.c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
    ABitMap map;
    EXPECT_EQ(map.LoadPSD(refused.c_str(), true, nullptr), -1);
    EXPECT_EQ(map.LoadPSDLayer(refused.c_str(), 0, true), -1);
  }
}

TEST_F(PSDReader, CallersBlockIsBoundedByItsAllocatedSize) {
  const Bytes file = psdtest::FlatFile(3, 4, 2, true);
  // One block is exactly the file and the other lacks its last byte. LoadPSD gets no length with
  // the pointer, so the block has to come from the program's allocator, and reading one byte too
  // far would turn the second case into a success.
  for (std::size_t size : {file.size(), file.size() - 1}) {
    SCOPED_TRACE(size);
    char* block = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(size), "test"));
    std::memcpy(block, file.data(), size);
    ABitMap map;
    EXPECT_EQ(map.LoadPSD(nullptr, true, block), size == file.size() ? 0 : -1);
    map.FreeAndClear();
    // The block stays the caller's after a success and after a refusal alike, so it is freed here,
    // after the map.
    MY_MEM_FREE(block);
  }
}

}  // namespace
