// The layer toolkit: records filled from maps, their names, sizes and bytes,
// and the layer-and-mask section they make.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/write/PSDLayerTemplates.h"
#include "system/SysMemory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RecordBytes(const PSDLayerRecord& record) {
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

std::string NameOf(const PSDLayerRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.name + 1), r.name[0]);
}

// A map record with the given full size and margins; no buffer is needed to
// describe a layer.
ABitMap Described(int width, int height, int top, int left, int bottom, int right) {
  ABitMap m;
  m.width = width;
  m.height = height;
  m.topMargin = top;
  m.leftMargin = left;
  m.bottomMargin = bottom;
  m.rightMargin = right;
  m.bufferWidth = width - left - right;
  m.bufferHeight = height - top - bottom;
  return m;
}

std::uint32_t Get32(const char* p) {
  const auto* u = reinterpret_cast<const std::uint8_t*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}
unsigned Get16(const char* p) {
  const auto* u = reinterpret_cast<const std::uint8_t*>(p);
  return (unsigned{u[0]} << 8) | u[1];
}

TEST(PSDLayerRecord, FileSizeIsTheFixedPartTheChannelEntriesAndTheExtraData) {
  struct Case {
    short channels;
    std::uint32_t extra;
    std::int64_t size;
  };
  for (const Case& c :
       {Case{4, 300, 358}, Case{0, 0, 34}, Case{3, 184, 236}, Case{5, 0xFFFFFFFFu, 34 + 30 + 0xFFFFFFFFll}}) {
    PSDLayerRecord r;
    r.channelCount = c.channels;
    r.extraDataLength = c.extra;
    EXPECT_EQ(r.ComputeFileDataSize(), c.size) << c.channels << " channels, " << c.extra;
  }
}

TEST(PSDLayerRecord, LayerNamesFromTheIdAndTheGivenName) {
  const std::string longName(300, 'n');
  const std::string nearlyFull(250, 'm');
  struct Case {
    int layerId;
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {7, nullptr, "Layer 7"},
      {42, nullptr, "Layer 42"},
      {1, nullptr, "Layer 1"},
      {99, nullptr, "Layer 99"},
      {100, nullptr, "Layer 100"},
      {1234, nullptr, "Layer 1234"},
      {5, "", "Layer 5"},
      {3, "Eyes", "Eyes"},
      {0, "Skin", "Skin KShading (do not edit)"},
      {0, nullptr, "KShading (do not edit)"},
      {0, "", "KShading (do not edit)"},
      {9, longName.c_str(), longName.substr(0, 255)},
      {0, nearlyFull.c_str(), (nearlyFull + " KShading (do not edit)").substr(0, 255)},
  };
  ABitMap image = Described(4, 3, 0, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    PSDLayerMaskInfo info(1);
    ASSERT_EQ(info.InitLayerInfo(0, c.layerId, 3, 8, image, nullptr, c.name), 1);
    EXPECT_EQ(NameOf(info.records[0]), c.expected);
    const std::uint32_t padded = (static_cast<std::uint32_t>(c.expected.size()) + 1 + 3) / 4 * 4;
    EXPECT_EQ(info.records[0].extraDataLength, padded + 40 + 136);
  }
}

TEST(PSDLayerRecord, RecordDescribesTheStoredAreaItsChannelsAndItsKind) {
  ABitMap image = Described(10, 8, 1, 2, 3, 4);  // stored 4 x 4 at (2, 1)
  ABitMap mask = Described(10, 8, 0, 0, 0, 0);
  PSDLayerMaskInfo info(3);
  ASSERT_EQ(info.layerCount, 3);
  ASSERT_EQ(info.InitLayerInfo(0, 0, 3, 8, image, nullptr, nullptr), 1);
  ASSERT_EQ(info.InitLayerInfo(1, 5, 4, 8, image, &mask, "Masked"), 1);
  ASSERT_EQ(info.InitLayerInfo(2, 6, 4, 16, image, nullptr, "Deep"), 1);

  const PSDLayerRecord& shading = info.records[0];
  EXPECT_EQ((std::vector<int>{shading.top, shading.left, shading.bottom, shading.right}),
            (std::vector<int>{1, 2, 5, 6}));
  ASSERT_EQ(shading.channelCount, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(shading.channels[k].id, k);
    EXPECT_EQ(shading.channels[k].length, 18u);
  }
  EXPECT_EQ(std::string(shading.blendSignature, 4), "8BIM");
  EXPECT_EQ(std::string(shading.blendKey, 4), "hLit");
  EXPECT_EQ(shading.flags, 25);
  EXPECT_EQ(shading.protectionFlags, 7);
  EXPECT_EQ(shading.opacity, 255);
  EXPECT_EQ(shading.maskDataLength, 0u);
  EXPECT_EQ(shading.blendingRangesLength, 40u);

  const PSDLayerRecord& masked = info.records[1];
  ASSERT_EQ(masked.channelCount, 5);
  EXPECT_EQ(masked.channels[3].id, -1);
  EXPECT_EQ(masked.channels[4].id, -2);
  EXPECT_EQ(masked.channels[4].length, 82u);
  EXPECT_EQ(std::string(masked.blendKey, 4), "norm");
  EXPECT_EQ(masked.flags, 0);
  EXPECT_EQ(masked.protectionFlags, 0);
  EXPECT_EQ(masked.layerId, 5);
  EXPECT_EQ(masked.maskDataLength, 20u);
  EXPECT_EQ((std::vector<int>{masked.maskTop, masked.maskLeft, masked.maskBottom, masked.maskRight}),
            (std::vector<int>{0, 0, 8, 10}));
  EXPECT_EQ(masked.maskDefaultColor, 255);
  EXPECT_EQ(masked.maskFlags, 1);
  EXPECT_EQ(masked.extraDataLength, 20u + 8 + 40 + 136);

  EXPECT_EQ(info.records[2].channels[0].length, 34u) << "two bytes a sample at depth 16";

  EXPECT_EQ(info.GetLayerImageSize(1, true), 4 * 18 + 82);
  EXPECT_EQ(info.GetLayerImageSize(1, false), 4 * 18);
  EXPECT_EQ(info.GetLayerImageSize(0, false), 3 * 18);
  EXPECT_EQ(info.GetLayerImageSize(3, true), 0);
  EXPECT_EQ(info.GetLayerImageSize(-1, true), 0);
}

TEST(PSDLayerRecord, RefusedRecordsAreLeftAsTheyWere) {
  ABitMap image = Described(4, 4, 0, 0, 0, 0);
  PSDLayerMaskInfo info(2);
  ASSERT_EQ(info.InitLayerInfo(0, 4, 3, 8, image, nullptr, "Kept"), 1);
  // The record's bytes, padding included: a refused call writes none of them.
  const Bytes before = RecordBytes(info.records[0]);
  struct Case {
    const char* what;
    int index;
    short channels, depth;
    bool withMask;
  };
  const Case cases[] = {
      {"negative index", -1, 3, 8, false},
      {"index past the count", 2, 3, 8, false},
      {"depth 7", 0, 3, 7, false},
      {"depth 0", 0, 3, 0, false},
      {"six channels", 0, 6, 8, false},
      {"five channels and a mask", 0, 5, 8, true},
      {"negative channels", 0, -1, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(info.InitLayerInfo(c.index, 1, c.channels, c.depth, image, c.withMask ? &image : nullptr, "X"),
              0);
    EXPECT_EQ(RecordBytes(info.records[0]), before);
  }
  ABitMap huge = Described(70000, 70000, 0, 0, 0, 0);
  EXPECT_EQ(info.InitLayerInfo(0, 1, 3, 8, huge, nullptr, "X"), 0) << "a channel longer than 32 bits can say";
  EXPECT_EQ(RecordBytes(info.records[0]), before);
}

TEST(PSDLayerRecord, InfoHoldsItsRecordsOrNoneAtAll) {
  for (int count : {-1, 0, 32768, 100000}) {
    PSDLayerMaskInfo info(count);
    EXPECT_EQ(info.layerCount, 0) << count;
    EXPECT_EQ(info.records, nullptr);
  }
  const std::int32_t blocks = Sys_MemBlocksInUse();
  Sys_MemArmTestSeam(1);
  {
    PSDLayerMaskInfo info(4);
    EXPECT_EQ(info.layerCount, 0) << "no storage, no records";
    ABitMap image = Described(2, 2, 0, 0, 0, 0);
    EXPECT_EQ(info.InitLayerInfo(0, 1, 3, 8, image, nullptr, nullptr), 0);
  }
  Sys_MemDisarmTestSeam();
  {
    PSDLayerMaskInfo info(32767);
    ASSERT_EQ(info.layerCount, 32767);
    EXPECT_EQ(info.records[32766].channelCount, 0) << "records start cleared";
    PSDLayerMaskInfo moved(std::move(info));
    EXPECT_EQ(moved.layerCount, 32767);
    EXPECT_EQ(info.records, nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    PSDLayerMaskInfo other(2);
    other = std::move(moved);
    EXPECT_EQ(other.layerCount, 32767);
  }
  EXPECT_EQ(Sys_MemBlocksInUse(), blocks) << "records go with their info";
}

TEST(PSDLayerRecord, SectionHoldsItsLengthsTheCountAndEveryRecordInFileOrder) {
  ABitMap image = Described(6, 5, 1, 1, 1, 2);  // stored 3 x 3
  ABitMap mask = Described(6, 5, 0, 0, 0, 0);
  PSDLayerMaskInfo info(2);
  ASSERT_EQ(info.InitLayerInfo(0, 3, 3, 8, image, nullptr, nullptr), 1);
  ASSERT_EQ(info.InitLayerInfo(1, 0x1FF, 4, 8, image, &mask, "Top"), 1);
  const std::int64_t head = info.ComputeHeaderFileDataSize();
  const std::int64_t records = info.records[0].ComputeFileDataSize() + info.records[1].ComputeFileDataSize();
  EXPECT_EQ(info.recordsSize, 2 + records);
  ASSERT_EQ(head, 2 + records + 8);

  std::vector<char> buffer(static_cast<std::size_t>(head) + 8, 'G');
  char* end = info.WriteToBuffer(buffer.data());
  ASSERT_EQ(end - buffer.data(), head);
  EXPECT_EQ(buffer[static_cast<std::size_t>(head)], 'G') << "nothing written past the section head";
  const std::uint32_t s = info.recordsSize + 3 * 11 + 4 * 11 + 32;
  EXPECT_EQ(Get32(&buffer[0]), s + 4);
  EXPECT_EQ(Get32(&buffer[4]), s);
  EXPECT_EQ(Get16(&buffer[8]), 2u);

  // The second record, field by field.
  const char* r = &buffer[10 + info.records[0].ComputeFileDataSize()];
  EXPECT_EQ((std::vector<std::uint32_t>{Get32(r), Get32(r + 4), Get32(r + 8), Get32(r + 12)}),
            (std::vector<std::uint32_t>{1, 1, 4, 4}));
  EXPECT_EQ(Get16(r + 16), 5u);
  const unsigned ids[] = {0, 1, 2, 0xFFFF, 0xFFFE};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Get16(r + 18 + 6 * std::int64_t{k}), ids[k]);
    EXPECT_EQ(Get32(r + 20 + 6 * std::int64_t{k}), k < 4 ? 11u : 32u);
  }
  const char* p = r + 48;
  EXPECT_EQ(std::string(p, 8), "8BIMnorm");
  EXPECT_EQ(Bytes(p + 8, p + 12), (Bytes{255, 0, 0, 0}));
  EXPECT_EQ(Get32(p + 12), info.records[1].extraDataLength);
  const char* extra = p + 16;
  EXPECT_EQ(Get32(extra), 20u);
  EXPECT_EQ(
      (std::vector<std::uint32_t>{Get32(extra + 4), Get32(extra + 8), Get32(extra + 12), Get32(extra + 16)}),
      (std::vector<std::uint32_t>{0, 0, 5, 6}));
  EXPECT_EQ(Bytes(extra + 20, extra + 24), (Bytes{255, 1, 0, 0}));
  EXPECT_EQ(Get32(extra + 24), 40u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Get32(extra + 28 + 4 * std::int64_t{i}), 0x0000FFFFu);
  EXPECT_EQ(Bytes(extra + 68, extra + 72), (Bytes{3, 'T', 'o', 'p'}));
  Bytes adj(extra + 72, extra + 72 + kAdjLayerInfoSize);
  Bytes expected(sAdjLayerInfo.begin(), sAdjLayerInfo.end());
  expected[kAdjLayerIdLowByteAt] = 0xFF;  // the ID's low byte
  expected[kAdjProtectionLowByteAt] = 0;
  EXPECT_EQ(adj, expected);
  EXPECT_EQ(extra + 72 + kAdjLayerInfoSize, end);
}

}  // namespace

namespace {

TEST(PSDLayerRecord, SectionsBeyondTheirThirtyTwoBitLengthsAreNotWritten) {
  PSDLayerMaskInfo info(2);
  info.records[0].extraDataLength = 0xFFFFFF00u;
  info.records[1].extraDataLength = 0x100u;
  EXPECT_EQ(info.ComputeHeaderFileDataSize(), -1);
  EXPECT_EQ(info.recordsSize, 0u);

  info.records[0].extraDataLength = 0;
  info.records[1].extraDataLength = 0;
  ASSERT_EQ(info.ComputeHeaderFileDataSize(), 2 + 34 + 34 + 8);
  info.records[0].channelCount = 5;
  info.records[1].channelCount = 5;
  for (PSDChannelInfo& c : info.records[0].channels) c.length = 0x40000000u;  // 5 GiB of channel data
  char buffer[8] = {'G', 'G', 'G', 'G', 'G', 'G', 'G', 'G'};
  EXPECT_EQ(info.WriteToBuffer(buffer), buffer);
  EXPECT_EQ(std::string(buffer, 8), "GGGGGGGG");
}

}  // namespace
