// Images large enough to be read in bands of rows on several threads: every
// map must be the one the channel gives read as one stream of runs, however
// the runs meet the row counts, and whether or not the helper threads start.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapBands.h"
#include "bitmap/psd/PSDTestFiles.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "support/TestFiles.h"

namespace {

using psdtest::Append;
using psdtest::Bytes;
using psdtest::Put16;

// 2048 x 1536 pixels, a 12 MiB map: two bands at least.
constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr int kRow = kHeight / 2 + 3;  // where the cases change the runs, inside a later band

using Rows = std::vector<Bytes>;  // a channel's runs, row by row, as its counts give them

Bytes PlaneRow(int c, int y) {
  Bytes row(kWidth);
  for (int x = 0; x < kWidth; ++x) row[x] = static_cast<std::uint8_t>(c * 67 + x * 11 + y * 7 + 5);
  return row;
}

Rows PackedChannel(int c) {
  Rows rows;
  for (int y = 0; y < kHeight; ++y) {
    const Bytes row = PlaneRow(c, y);
    rows.push_back(psdtest::PackRow(row.data(), row.size()));
  }
  return rows;
}

// The ways a writer may lay runs over rows, each applied to channel 1 at kRow.
enum class Runs {
  OwnRows,
  RunIntoNextRow,
  CountsOneShort,
  StrayByteAfterRow,
  NoOpPadding,
  BytesAfterLastRow,
  EndsShort
};

void Reshape(Rows& rows, Runs how) {
  switch (how) {
    case Runs::OwnRows:
      return;
    case Runs::RunIntoNextRow: {
      // The last two samples of kRow and the first two of the next as one
      // repeat run counted with kRow.
      Bytes row = PlaneRow(1, kRow), next = PlaneRow(1, kRow + 1);
      rows[kRow] = psdtest::PackRow(row.data(), kWidth - 2);
      rows[kRow].insert(rows[kRow].end(), {0xFD, 9});
      rows[kRow + 1] = psdtest::PackRow(next.data() + 2, kWidth - 2);
      return;
    }
    case Runs::CountsOneShort:
      // The same bytes, the last of kRow counted with the next row.
      rows[kRow + 1].insert(rows[kRow + 1].begin(), rows[kRow].back());
      rows[kRow].pop_back();
      return;
    case Runs::StrayByteAfterRow:
      // A header of a one-byte literal after kRow's runs: read as one
      // stream, it takes the next row's first header for a sample.
      rows[kRow].push_back(0x00);
      return;
    case Runs::NoOpPadding:
      for (Bytes& row : rows) row.insert(row.end(), {0x80, 0x80});
      return;
    case Runs::BytesAfterLastRow:
      rows.back().insert(rows.back().end(), {0x05, 0x01, 0x02});
      return;
    case Runs::EndsShort:
      rows.back().pop_back();
      return;
  }
}

// The channel as one stream of runs, the reader's own reading: empty when
// the runs do not give exactly the samples.
Bytes StreamSamples(const Rows& rows, std::size_t samples) {
  Bytes in, out;
  for (const Bytes& row : rows) Append(in, row);
  std::size_t at = 0;
  while (out.size() < samples) {
    if (at >= in.size()) return {};
    const auto n = static_cast<std::int8_t>(in[at++]);
    if (n == -128) continue;
    const std::size_t length = n >= 0 ? std::size_t(n) + 1 : std::size_t(1 - n);
    if (out.size() + length > samples) return {};
    if (n >= 0) {
      if (at + length > in.size()) return {};
      out.insert(out.end(), in.data() + at, in.data() + at + length);
      at += length;
    } else {
      if (at >= in.size()) return {};
      out.insert(out.end(), length, in[at++]);
    }
  }
  return out;
}

Bytes PackedImageData(const std::vector<Rows>& channels) {
  Bytes b;
  Put16(b, 1);
  for (const Rows& rows : channels) {
    for (const Bytes& row : rows) Put16(b, static_cast<unsigned>(row.size()));
  }
  for (const Rows& rows : channels) {
    for (const Bytes& row : rows) Append(b, row);
  }
  return b;
}

Bytes FlatFile(int channels, const Bytes& imageData) {
  psdtest::Header h;
  h.channels = static_cast<unsigned>(channels);
  h.columns = kWidth;
  h.rows = kHeight;
  Bytes file = psdtest::HeaderBytes(h);
  for (int i = 0; i < 3; ++i) Append(file, psdtest::Section({}));
  Append(file, imageData);
  return file;
}

// The map a file of these channel samples gives: file channels 0, 1, 2, 3
// into pixel bytes 1, 2, 3, 0, the missing ones 0.
Bytes ExpectedMap(const std::vector<Bytes>& samples) {
  Bytes map(std::size_t{kWidth} * kHeight * 4, 0);
  const int byteOf[4] = {1, 2, 3, 0};
  for (std::size_t c = 0; c < samples.size() && c < 4; ++c) {
    for (std::size_t i = 0; i < samples[c].size(); ++i) map[4 * i + byteOf[c]] = samples[c][i];
  }
  return map;
}

// Both whole-file readers of a block, with helper threads and without.
struct Read {
  int result;
  Bytes map;
};
Read ReadBlock(const Bytes& file, bool layer, bool threads) {
  if (!threads) ABitMap_ArmBandThreadSeam(1);
  ABitMap map;
  const int result = layer ? PSDLoadLayerFromBlock(map, file.data(), file.size(), true)
                           : PSDLoadMergedFromBlock(map, file.data(), file.size(), true);
  ABitMap_DisarmBandThreadSeam();
  Read read{result, {}};
  if (map.pixels != nullptr) read.map.assign(map.pixels, map.pixels + map.BufferBytes());
  map.FreeAndClear();
  return read;
}

// LoadPSD of a file, which reads raw planes and run-length rows from it by
// position.
Read ReadPath(const Bytes& file, bool withAlpha) {
  kvltest::TempFolder dir{"kvl-psd-banded"};
  const std::string path = dir.File("in.psd");
  kvltest::WriteBytes(path, file);
  ABitMap map;
  Read read{map.LoadPSD(path.c_str(), withAlpha, nullptr), {}};
  if (map.pixels != nullptr) read.map.assign(map.pixels, map.pixels + map.BufferBytes());
  map.FreeAndClear();
  return read;
}

class BandedPackBits : public testing::TestWithParam<Runs> {};

TEST_P(BandedPackBits, MergedImageIsTheStreamReading) {
  std::vector<Rows> channels = {PackedChannel(0), PackedChannel(1), PackedChannel(2)};
  Reshape(channels[1], GetParam());
  std::vector<Bytes> samples;
  samples.reserve(channels.size());
  for (const Rows& rows : channels) samples.push_back(StreamSamples(rows, std::size_t{kWidth} * kHeight));
  const bool readable = !samples[1].empty();
  // The stray header makes the stream run past the channel's samples.
  EXPECT_EQ(readable, GetParam() != Runs::EndsShort && GetParam() != Runs::StrayByteAfterRow);
  const Bytes file = FlatFile(3, PackedImageData(channels));
  for (const bool threads : {true, false}) {
    const Read read = ReadBlock(file, false, threads);
    ASSERT_EQ(read.result, readable ? 0 : -1) << (threads ? "in bands" : "on one thread");
    if (readable) {
      EXPECT_TRUE(read.map == ExpectedMap(samples)) << (threads ? "in bands" : "on one thread");
    }
  }
  const Read fromFile = ReadPath(file, true);
  ASSERT_EQ(fromFile.result, readable ? 0 : -1) << "from a file";
  if (readable) {
    EXPECT_TRUE(fromFile.map == ExpectedMap(samples)) << "from a file";
  }
}

// The first layer: the whole image less a strip on each side, so that its
// rows are clipped at the top and on the left, with channel 1 reshaped.
TEST_P(BandedPackBits, ClippedFirstLayerIsTheStreamReading) {
  constexpr int kTop = -40, kLeft = -24;
  std::vector<Rows> channels = {PackedChannel(0), PackedChannel(1), PackedChannel(2)};
  Reshape(channels[1], GetParam());
  psdtest::Layer layer{kTop, kLeft, kTop + kHeight, kLeft + kWidth, {}, "Layer 1"};
  for (int c = 0; c < 3; ++c) {
    Bytes data;
    Put16(data, 1);
    for (const Bytes& row : channels[c]) Put16(data, static_cast<unsigned>(row.size()));
    for (const Bytes& row : channels[c]) Append(data, row);
    layer.channels.push_back({c, data});
  }
  psdtest::Header h;
  h.columns = kWidth;
  h.rows = kHeight;
  const std::vector<Bytes> merged(3, Bytes(std::size_t{kWidth} * kHeight, 1));
  const Bytes file = psdtest::LayeredFile(h, {layer}, merged);

  Bytes expected(std::size_t{kWidth} * kHeight * 4, 0);
  bool readable = true;
  for (int c = 0; c < 3; ++c) {
    const Bytes samples = StreamSamples(channels[c], std::size_t{kWidth} * kHeight);
    readable = readable && !samples.empty();
    for (int r = 0; r < kHeight && !samples.empty(); ++r) {
      for (int x = 0; x < kWidth; ++x) {
        const int mapY = kTop + r, mapX = kLeft + x;
        if (mapY < 0 || mapX < 0) continue;
        expected[(std::size_t(mapY) * kWidth + mapX) * 4 + c + 1] = samples[std::size_t(r) * kWidth + x];
      }
    }
  }
  for (const bool threads : {true, false}) {
    const Read read = ReadBlock(file, true, threads);
    ASSERT_EQ(read.result, readable ? 0 : -1) << (threads ? "in bands" : "on one thread");
    if (readable) {
      EXPECT_TRUE(read.map == expected) << (threads ? "in bands" : "on one thread");
    }
  }
  kvltest::TempFolder dir{"kvl-psd-banded"};
  kvltest::WriteBytes(dir.File("layer.psd"), file);
  ABitMap fromFile;
  ASSERT_EQ(fromFile.LoadPSDLayer(dir.File("layer.psd").c_str(), 0, true), readable ? 0 : -1)
      << "from a file";
  if (readable) {
    EXPECT_TRUE(Bytes(fromFile.pixels, fromFile.pixels + fromFile.BufferBytes()) == expected)
        << "from a file";
  }
  fromFile.FreeAndClear();
}

std::string RunsName(const testing::TestParamInfo<Runs>& info) {
  static const char* const kNames[] = {"OwnRows",           "RunIntoNextRow", "CountsOneShort",
                                       "StrayByteAfterRow", "NoOpPadding",    "BytesAfterLastRow",
                                       "EndsShort"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(RunLayouts, BandedPackBits,
                         testing::Values(Runs::OwnRows, Runs::RunIntoNextRow, Runs::CountsOneShort,
                                         Runs::StrayByteAfterRow, Runs::NoOpPadding, Runs::BytesAfterLastRow,
                                         Runs::EndsShort),
                         RunsName);

// LoadPSDLayer of a file reads the layer records in growing prefixes and its
// raw channels by position straight into the map: a clipped layer of two raw
// channels and one whose runs go on into the next row (so that every channel
// is read again as a stream), behind 2000 empty records (some 90 KB of them),
// gives the map of the block reading, with and without helper threads.
TEST(BandedLayerFromFile, RawChannelsAndManyRecordsGiveTheBlockReading) {
  constexpr int kTop = -40, kLeft = -24;
  Rows packed = PackedChannel(1);
  Reshape(packed, Runs::RunIntoNextRow);
  psdtest::Layer layer{kTop, kLeft, kTop + kHeight, kLeft + kWidth, {}, "Layer 1"};
  for (int c = 0; c < 3; ++c) {
    Bytes data;
    Put16(data, c == 1 ? 1 : 0);
    if (c == 1) {
      for (const Bytes& row : packed) Put16(data, static_cast<unsigned>(row.size()));
      for (const Bytes& row : packed) Append(data, row);
    } else {
      for (int y = 0; y < kHeight; ++y) Append(data, PlaneRow(c, y));
    }
    layer.channels.push_back({c, data});
  }
  std::vector<psdtest::Layer> layers = {layer};
  layers.resize(2001, psdtest::Layer{0, 0, 0, 0, {}, "empty"});
  psdtest::Header h;
  h.columns = kWidth;
  h.rows = kHeight;
  const Bytes file =
      psdtest::LayeredFile(h, layers, std::vector<Bytes>(3, Bytes(std::size_t{kWidth} * kHeight, 1)));
  const Read fromBlock = ReadBlock(file, true, true);
  ASSERT_EQ(fromBlock.result, 0);
  kvltest::TempFolder dir{"kvl-psd-banded"};
  const std::string path = dir.File("layers.psd");
  kvltest::WriteBytes(path, file);
  for (const bool threads : {true, false}) {
    if (!threads) ABitMap_ArmBandThreadSeam(1);
    ABitMap map;
    const int result = map.LoadPSDLayer(path.c_str(), 0, true);
    ABitMap_DisarmBandThreadSeam();
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(Bytes(map.pixels, map.pixels + map.BufferBytes()) == fromBlock.map)
        << (threads ? "in bands" : "on one thread");
    map.FreeAndClear();
  }
}

// Raw planes: three give alpha 0, four their own, and without alpha asked
// for the fourth is left out; one byte short is refused. From a block and
// from a file.
TEST(BandedRaw, PlanesInterleaveInBands) {
  for (const int channels : {3, 4}) {
    std::vector<Bytes> samples;
    Bytes data;
    Put16(data, 0);
    for (int c = 0; c < channels; ++c) {
      Bytes plane;
      for (int y = 0; y < kHeight; ++y) Append(plane, PlaneRow(c, y));
      Append(data, plane);
      samples.push_back(plane);
    }
    const Bytes file = FlatFile(channels, data);
    const Read read = ReadBlock(file, false, true);
    ASSERT_EQ(read.result, 0);
    EXPECT_TRUE(read.map == ExpectedMap(samples)) << channels << " channels";
    const Read fromFile = ReadPath(file, true);
    ASSERT_EQ(fromFile.result, 0);
    EXPECT_TRUE(fromFile.map == read.map) << channels << " channels, from a file";
    const Read colourOnly = ReadPath(file, false);
    ASSERT_EQ(colourOnly.result, 0);
    EXPECT_TRUE(colourOnly.map == ExpectedMap({samples[0], samples[1], samples[2]}))
        << channels << " channels, from a file, no alpha";
    data.pop_back();
    EXPECT_EQ(ReadBlock(FlatFile(channels, data), false, true).result, -1);
    EXPECT_EQ(ReadPath(FlatFile(channels, data), true).result, -1);
  }
}

}  // namespace
