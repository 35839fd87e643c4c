// SavePSDMultiLayered: the layout of whole layered files read back field by
// field, the transparency a mask and threshold give, and the calls it refuses
// without writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/write/PSDLayerTemplates.h"
#include "support/FileSizeLimit.h"
#include "support/OwnedMap.h"
#include "support/PSDLayeredFileReader.h"
#include "support/TestFiles.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"

namespace {

namespace fs = std::filesystem;
using kvltest::FileSizeLimit;
using kvltest::ReadBytes;
using layeredtest::Bytes;
using layeredtest::LayeredFile;
using layeredtest::ReadLayeredFile;

// An owned uncropped 32-bit map; every pixel differs in every channel, and
// `seed` makes maps differ from each other.
struct Map : kvltest::OwnedMap {
  Map(int width, int height, int seed)
      : OwnedMap(width, height, [seed](int i) {
          return (std::uint32_t(i * 7 + seed * 50) & 0xFF) << 24 |
                 (std::uint32_t(i * 3 + seed * 40 + 1) & 0xFF) << 16 |
                 (std::uint32_t(i * 5 + seed * 11 + 2) & 0xFF) << 8 |
                 (std::uint32_t(i + seed * 90 + 3) & 0xFF);
        }) {}
};

// Channel k of every pixel, row by row.
Bytes Plane(const ABitMap& map, int k) {
  Bytes plane;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) plane.push_back(PixelChannel(map.ReadValue32(x, y), k));
  }
  return plane;
}

template <std::size_t N>
Bytes AsBytes(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

LayeredFile Save(const std::string& path, std::vector<ABitMap*> layers, ABitMap* merged, ABitMap* mask,
                 long threshold) {
  EXPECT_EQ(SavePSDMultiLayered(("!:" + path).c_str(), layers.data(), static_cast<int>(layers.size()), merged,
                                mask, threshold),
            0);
  return ReadLayeredFile(ReadBytes(path));
}

// The layer and mask section ends with the global layer mask info length (0),
// after the layer info rounded up to an even length: 4 bytes more than the
// layer info alone, 5 when width x height is odd.
TEST(PSDLayeredFile, OneTwoByTwoLayerMakesThe1920ByteFile) {
  Map layer(2, 2, 1), merged(2, 2, 2);
  kvltest::TempFolder dir{"kvl-layers"};
  const std::string path = dir.File("one.psd");
  const LayeredFile f = Save(path, {&layer.map}, &merged.map, nullptr, 0);
  EXPECT_EQ(ReadBytes(path).size(), 1920u);
  ASSERT_TRUE(f.ok) << "the file ends right after the merged image";
  EXPECT_EQ(f.signature, "8BPS");
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.channels, 3u);
  EXPECT_EQ(f.rows, 2u);
  EXPECT_EQ(f.columns, 2u);
  EXPECT_EQ(f.depth, 8u);
  EXPECT_EQ(f.mode, 3u);
  EXPECT_EQ(f.colorDataLength, 0u);
  EXPECT_EQ(f.resources, AsBytes(resourceData));
  EXPECT_EQ(f.sectionLength, 320u);
  EXPECT_EQ(f.layerInfoLength, 312u);
  EXPECT_TRUE(f.layerInfoPadding.empty());
  EXPECT_EQ(f.globalMaskLength, 0u);
  ASSERT_EQ(f.layerCount, 1);
  const layeredtest::Layer& l = f.layers[0];
  EXPECT_EQ((std::vector<int>{l.top, l.left, l.bottom, l.right}), (std::vector<int>{0, 0, 2, 2}));
  ASSERT_EQ(l.channels.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(l.channels[k].id, k);
    EXPECT_EQ(l.channels[k].length, 6u);
    EXPECT_EQ(l.channels[k].compression, 0u);
    EXPECT_EQ(l.channels[k].data, Plane(layer.map, k + 1));
    EXPECT_EQ(f.mergedPlanes[k], Plane(merged.map, k + 1)) << "the merged image is its own map";
  }
  EXPECT_EQ(l.signature, "8BIM");
  EXPECT_EQ(l.key, "norm");
  EXPECT_EQ(l.opacity, 255u);
  EXPECT_EQ(l.clipping, 0u);
  EXPECT_EQ(l.flags, 41u);
  EXPECT_EQ(l.extra, AsBytes(layer0extraData));
  EXPECT_EQ(l.name, "Background");
  EXPECT_EQ(f.mergedCompression, 0u);
}

TEST(PSDLayeredFile, FurtherLayersAreShadingLayersOrMaskedLayers) {
  struct Case {
    int layers;
    bool masked;
    int width, height;
  };
  const Case cases[] = {
      {2, false, 3, 2}, {3, false, 5, 3}, {3, true, 5, 3}, {4, true, 4, 4}, {2, true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layers) + (c.masked ? " masked" : " shading"));
    std::vector<std::unique_ptr<Map>> owned;
    std::vector<ABitMap*> layers;
    for (int i = 0; i < c.layers; ++i) {
      owned.push_back(std::make_unique<Map>(c.width, c.height, i));
      layers.push_back(&owned.back()->map);
    }
    Map merged(c.width, c.height, 9), mask(c.width, c.height, 5);
    kvltest::TempFolder dir{"kvl-layers"};
    const std::string path = dir.File("layers.psd");
    const LayeredFile f = Save(path, layers, &merged.map, c.masked ? &mask.map : nullptr, 0x40000000L);
    ASSERT_TRUE(f.ok);
    const std::int64_t p = std::int64_t{c.width} * c.height;
    const std::int64_t d =
        2 + 292 + (c.layers - 1) * (c.masked ? 310 : 350) + 3 * p + 6 + (c.layers - 1) * (4 * p + 8);
    const std::int64_t pad = d % 2;
    EXPECT_EQ(f.layerInfoLength, d + pad);
    EXPECT_EQ(f.layerInfoPadding, Bytes(static_cast<std::size_t>(pad), 0));
    EXPECT_EQ(f.globalMaskLength, 0u);
    EXPECT_EQ(f.sectionLength, d + pad + 8);
    EXPECT_EQ(static_cast<std::int64_t>(ReadBytes(path).size()),
              34 + (c.masked ? 0 : 1548) + 12 + d + pad + 2 + 3 * p);
    EXPECT_EQ(f.resources.size(), c.masked ? 0u : 1548u);
    ASSERT_EQ(f.layerCount, c.layers);
    EXPECT_EQ(f.layers[0].extra, AsBytes(layer0extraData));
    for (int i = 1; i < c.layers; ++i) {
      SCOPED_TRACE(i);
      const layeredtest::Layer& l = f.layers[i];
      EXPECT_EQ(l.key, c.masked ? "norm" : "hLit");
      EXPECT_EQ(l.flags, 0u);
      EXPECT_EQ(l.opacity, 255u);
      EXPECT_EQ(l.extra, c.masked ? AsBytes(layer2extraData) : AsBytes(layer1extraData));
      EXPECT_EQ(l.name, c.masked ? "Kalvor Masked Layer" : "KShading (do not edit this laye");
      ASSERT_EQ(l.channels.size(), 4u);
      Bytes alpha;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const auto value = static_cast<std::int32_t>(mask.map.ReadValue32(x, y));
          alpha.push_back(!c.masked || value < 0x40000000 ? 255 : 0);
        }
      }
      EXPECT_EQ(l.channels[0].id, -1);
      EXPECT_EQ(l.channels[0].data, alpha);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(l.channels[k + 1].id, k);
        EXPECT_EQ(l.channels[k + 1].length, p + 2);
        EXPECT_EQ(l.channels[k + 1].data, Plane(*layers[i], k + 1));
      }
    }
  }
}

TEST(PSDLayeredFile, LayersShowExactlyWhereTheMaskIsBelowTheThreshold) {
  // Mask values compared as signed 32-bit numbers.
  const std::uint32_t values[] = {0x80000000u, 0xFFFFFFFFu, 0, 5, 200, 201, 0x7FFFFFFFu, 0x00C80000u};
  struct Case {
    long threshold;
    Bytes alpha;
  };
  const Case cases[] = {
      {-1, {255, 0, 0, 0, 0, 0, 0, 0}},
      {0, {255, 255, 0, 0, 0, 0, 0, 0}},
      {201, {255, 255, 255, 255, 255, 0, 0, 0}},
      {LONG_MIN, {0, 0, 0, 0, 0, 0, 0, 0}},
      {INT32_MIN, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000L, {255, 255, 255, 255, 255, 255, 255, 255}},  // above every 32-bit value
  };
  Map base(4, 2, 1), top(4, 2, 2), mask(4, 2, 0);
  for (int i = 0; i < 8; ++i) StorePixel32(mask.map.pixels + 4 * std::int64_t{i}, values[i]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    kvltest::TempFolder dir{"kvl-layers"};
    const LayeredFile f = Save(dir.File("m.psd"), {&base.map, &top.map}, &base.map, &mask.map, c.threshold);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.layers[1].channels[0].data, c.alpha);
  }
}

// Each map is told of once, after its last read: a caller that scribbles over
// a map when told (as one that gives its pixels back would) still gets the
// file the plain save writes, byte for byte, and maps sharing pixels are told
// of once, by the record read last.
TEST(PSDLayeredFile, TheReleasingSaveTellsOfEachMapAfterItsLastRead) {
  struct Told {
    std::vector<const ABitMap*> maps;
    static void Done(void* self, const ABitMap* map) {
      static_cast<Told*>(self)->maps.push_back(map);
      std::memset(map->pixels, 0x5A, std::size_t{4} * map->width * map->height);
    }
  };
  enum Record { kL0, kL1, kL2, kMerged, kMask, kL0Copy };
  struct Case {
    const char* name;
    std::vector<Record> layers;
    Record merged;
    bool masked;
    std::vector<Record> told;
  };
  const Case cases[] = {
      {"merged apart", {kL0, kL1, kL2}, kMerged, false, {kL0, kL1, kL2, kMerged}},
      {"base as merged, masked", {kL0, kL1, kL2}, kL0, true, {kL1, kMask, kL2, kL0}},
      {"one pixel block in two records", {kL0, kL0Copy, kL1}, kMerged, false, {kL0Copy, kL1, kMerged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run scribbles over its maps, so both saves get fresh ones.
    const auto save = [&](bool releasing, Told& told) {
      Map l0(5, 3, 1), l1(5, 3, 2), l2(5, 3, 3), merged(5, 3, 4), mask(5, 3, 5);
      ABitMap l0Copy = l0.map;
      ABitMap* records[] = {&l0.map, &l1.map, &l2.map, &merged.map, &mask.map, &l0Copy};
      std::vector<ABitMap*> layers;
      for (Record r : c.layers) layers.push_back(records[r]);
      kvltest::TempFolder dir{"kvl-layers"};
      const std::string path = dir.File("told.psd");
      const std::string target = "!:" + path;
      ABitMap* maskMap = c.masked ? &mask.map : nullptr;
      const int result =
          releasing
              ? SavePSDMultiLayeredReleasing(target.c_str(), layers.data(), static_cast<int>(layers.size()),
                                             records[c.merged], maskMap, 0x40000000L, Told::Done, &told)
              : SavePSDMultiLayered(target.c_str(), layers.data(), static_cast<int>(layers.size()),
                                    records[c.merged], maskMap, 0x40000000L);
      EXPECT_EQ(result, 0);
      std::vector<Record> order;
      for (const ABitMap* map : told.maps) {
        order.push_back(static_cast<Record>(std::find(std::begin(records), std::end(records), map) -
                                            std::begin(records)));
      }
      l0Copy.pixels = nullptr;  // l0 frees the shared buffer
      return std::make_pair(ReadBytes(path), order);
    };
    Told plainTold, releasingTold;
    const auto plain = save(false, plainTold);
    const auto releasing = save(true, releasingTold);
    EXPECT_TRUE(plain.second.empty());
    EXPECT_EQ(releasing.second, c.told);
    EXPECT_EQ(releasing.first, plain.first);
  }
}

TEST(PSDLayeredFile, RefusedCallsWriteNoFileAndLeaveAnOldOneAlone) {
  Map a(3, 2, 1), b(3, 2, 2), other(2, 3, 3), mask(3, 2, 4);
  ABitMap cropped = b.map;
  cropped.width = 4;
  cropped.rightMargin = 1;
  ABitMap bare = b.map;
  bare.pixels = nullptr;
  ABitMap sixteen = b.map;
  sixteen.bitsPerPixel = 16;
  ABitMap eight = mask.map;
  eight.bitsPerPixel = 8;
  ABitMap empty;
  struct Case {
    const char* what;
    std::vector<ABitMap*> layers;
    int count;
    ABitMap* merged;
    ABitMap* mask;
  };
  const Case cases[] = {
      {"no layer", {&a.map}, 0, &a.map, nullptr},
      {"a negative count", {&a.map}, -2, &a.map, nullptr},
      {"a null layer", {&a.map, nullptr}, 2, &a.map, nullptr},
      {"a 16-bit first layer", {&sixteen}, 1, &a.map, nullptr},
      {"a 16-bit second layer", {&a.map, &sixteen}, 2, &a.map, nullptr},
      {"a layer of another size", {&a.map, &other.map}, 2, &a.map, nullptr},
      {"a cropped layer", {&a.map, &cropped}, 2, &a.map, nullptr},
      {"a layer without buffer", {&a.map, &bare}, 2, &a.map, nullptr},
      {"an empty image", {&empty}, 1, &empty, nullptr},
      {"no merged image", {&a.map}, 1, nullptr, nullptr},
      {"a merged image of another size", {&a.map}, 1, &other.map, nullptr},
      {"a cropped merged image", {&a.map}, 1, &cropped, nullptr},
      {"an 8-bit mask", {&a.map, &b.map}, 2, &a.map, &eight},
      {"a mask of another size", {&a.map, &b.map}, 2, &a.map, &other.map},
      {"a mask without buffer", {&a.map, &b.map}, 2, &a.map, &bare},
  };
  kvltest::TempFolder dir{"kvl-layers"};
  const std::string old = dir.File("old.psd");
  const Bytes oldBytes(777, 0x5A);
  kvltest::WriteBytes(old, oldBytes);
  const std::int32_t blocks = Sys_MemBlocksInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap** layers = const_cast<ABitMap**>(c.layers.data());
    EXPECT_EQ(SavePSDMultiLayered(dir.NewFile("new.psd").c_str(), layers, c.count, c.merged, c.mask, 10), -1);
    EXPECT_EQ(SavePSDMultiLayered(old.c_str(), layers, c.count, c.merged, c.mask, 10), -1);
  }
  ABitMap* one[] = {&a.map};
  EXPECT_EQ(SavePSDMultiLayered(nullptr, one, 1, &a.map, nullptr, 0), -1);
  EXPECT_EQ(SavePSDMultiLayered(old.c_str(), nullptr, 1, &a.map, nullptr, 0), -1);
  EXPECT_EQ(SavePSDMultiLayered(dir.NewFile("no-folder/x.psd").c_str(), one, 1, &a.map, nullptr, 0), -1);
  {
    FileSizeLimit limit(1000);  // the file is 1980 bytes
    EXPECT_EQ(SavePSDMultiLayered(old.c_str(), one, 1, &a.map, nullptr, 0), -1);
    EXPECT_EQ(SavePSDMultiLayered(dir.NewFile("new.psd").c_str(), one, 1, &a.map, nullptr, 0), -1);
  }
  {
    // Planes of 1 MB go to the system from the writer thread, which the
    // limit stops in the middle of the layers: the failure must reach the
    // caller (and the limit's signal must not end the process).
    Map wide(1024, 1024, 1), top(1024, 1024, 2);
    ABitMap* two[] = {&wide.map, &top.map};
    FileSizeLimit limit(3'000'000);  // the file is about 10.5 MB
    EXPECT_EQ(SavePSDMultiLayered(old.c_str(), two, 2, &wide.map, nullptr, 0), -1);
    EXPECT_EQ(SavePSDMultiLayered(dir.NewFile("new.psd").c_str(), two, 2, &wide.map, nullptr, 0), -1);
  }
  EXPECT_EQ(Sys_MemBlocksInUse(), blocks);
  EXPECT_EQ(ReadBytes(old), oldBytes);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"old.psd"});
  EXPECT_EQ(_openFilesCount, 0);
}

TEST(PSDLayeredFile, FilesBeyondTheFormatsLengthsAreRefusedBeforeAnyAllocation) {
  // The maps claim sizes their buffers do not have: a refusal must come from
  // the sizes alone, before a pixel is read.
  std::uint8_t pixel[4] = {};
  const auto claimed = [&pixel](int width, int height) {
    ABitMap m;
    m.width = m.bufferWidth = width;
    m.height = m.bufferHeight = height;
    m.pixels = pixel;
    return m;
  };
  struct Case {
    const char* what;
    int width, height, count;
    bool masked;
  };
  const Case cases[] = {
      {"a channel beyond 4 GiB", 70000, 70000, 1, false},
      {"layer data beyond 4 GiB", 30000, 30000, 2, true},
      {"a file beyond what one block holds", 40000, 25000, 1, false},
      {"two layers beyond one block", 20000, 20000, 2, false},
  };
  kvltest::TempFolder dir{"kvl-layers"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ABitMap m = claimed(c.width, c.height);
    std::vector<ABitMap*> layers(static_cast<std::size_t>(c.count), &m);
    Sys_MemArmTestSeam(LONG_MAX);
    EXPECT_EQ(SavePSDMultiLayered(dir.NewFile("big.psd").c_str(), layers.data(), c.count, &m,
                                  c.masked ? &m : nullptr, 0),
              -1);
    EXPECT_EQ(Sys_MemTestSeamCalls(), 0);
    Sys_MemDisarmTestSeam();
  }
  EXPECT_EQ(dir.EntryCount(), 0u);
}

TEST(PSDLayeredFile, EveryFailingAllocationEndsInARefusalWithNothingLeft) {
  Map a(3, 2, 1), b(3, 2, 2), mask(3, 2, 3);
  ABitMap* layers[] = {&a.map, &b.map};
  kvltest::TempFolder dir{"kvl-layers"};
  const std::int32_t blocks = Sys_MemBlocksInUse();
  long failAt = 1;
  for (;; ++failAt) {
    SCOPED_TRACE(failAt);
    Sys_MemArmTestSeam(failAt);
    const int result = SavePSDMultiLayered(dir.NewFile("f.psd").c_str(), layers, 2, &a.map, &mask.map, 100);
    const long calls = Sys_MemTestSeamCalls();
    Sys_MemDisarmTestSeam();
    if (calls < failAt) {
      EXPECT_EQ(result, 0) << "no allocation failed";
      break;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Sys_MemBlocksInUse(), blocks);
    EXPECT_EQ(dir.EntryCount(), 0u);
  }
  EXPECT_GT(failAt, 1) << "the file block comes from the counting allocator";
  EXPECT_TRUE(ReadLayeredFile(ReadBytes(dir.File("f.psd"))).ok);
}

}  // namespace
