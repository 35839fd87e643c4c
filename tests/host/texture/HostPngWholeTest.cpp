// The whole-file PNG road against the streaming decoder: files on the road
// are decoded by it to the very texture the streaming decoder makes of the
// same image, and every file off it (another chunk, a damaged chunk or
// stream) is declined and read as before.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/PngTestImage.h"
#include "host/output/HostPngWriter.h"
#include "host/texture/HostPngWhole.h"
#include "host/texture/HostTexture.h"
#include "support/TestFiles.h"

namespace {

using kvltest::Bytes;
using kvltest::TempFolder;

std::size_t ChunkEnd(const Bytes& png, std::size_t at) {
  const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
  return at + length + 12;
}

Bytes Chunk(const char (&type)[5], const Bytes& data) {
  Bytes chunk(data.size() + 12);
  for (int k = 0; k < 4; ++k) {
    chunk[k] = static_cast<std::uint8_t>(data.size() >> (24 - 8 * k));
    chunk[4 + k] = static_cast<std::uint8_t>(type[k]);
  }
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4)));
  for (int k = 0; k < 4; ++k) chunk[data.size() + 8 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  return chunk;
}

// The file with a chunk put in right after IHDR.
Bytes WithChunkAfterHeader(const Bytes& png, const Bytes& chunk) {
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(ChunkEnd(png, 8)));
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(ChunkEnd(png, 8)), png.end());
  return out;
}

struct Loaded {
  bool whole = false;   // taken by the whole-file road
  bool loaded = false;  // by LoadHostTexture, whichever road
  std::string error;
  Bytes pixels;
};

Loaded Load(const std::string& path) {
  Loaded result;
  {
    HostTexture texture;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    result.whole = file && DecodeWholePngTexture(file.get(), texture);
    // A declined file is left at its start for the streaming decoder.
    if (file) {
      EXPECT_EQ(std::ftell(file.get()), 0) << path;
    }
  }
  HostTexture texture;
  result.loaded = LoadHostTexture(path, texture, result.error);
  result.pixels.assign(texture.pixels.begin(), texture.pixels.end());
  return result;
}

TEST(HostPngWhole, FilesOnTheRoadGiveTheStreamingDecodersTexture) {
  TempFolder dir{"png-whole"};
  const int w = 29, h = 37;
  const Bytes rgba = TestImage(w, h);
  const Bytes phys = Chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
  const Bytes privateChunk = Chunk("kvLb", {1, 2, 3});
  for (const int channels : {3, 4}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    Bytes source;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      source.insert(source.end(), &rgba[i], &rgba[i] + channels);
    PngWriteOptions bands;
    bands.bandRows = 4;  // several IDAT chunks
    const std::string plain = dir.File("plain.png");
    ASSERT_EQ(WritePngFile(plain, source.data(), w, h, channels, std::ptrdiff_t{w} * channels, bands), "");
    const Bytes file = kvltest::ReadBytes(plain);
    const std::string withPhys = dir.File("phys.png"), other = dir.File("other.png");
    kvltest::WriteBytes(withPhys, WithChunkAfterHeader(file, phys));
    kvltest::WriteBytes(other, WithChunkAfterHeader(file, privateChunk));

    const Loaded streamed = Load(other);
    ASSERT_FALSE(streamed.whole) << "a chunk the road does not know leaves the file to libspng";
    ASSERT_TRUE(streamed.loaded) << streamed.error;
    Bytes expected;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      expected.insert(expected.end(),
                      {channels == 4 ? rgba[i + 3] : std::uint8_t{255}, rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    ASSERT_TRUE(streamed.pixels == expected);
    for (const std::string& path : {plain, withPhys}) {
      const Loaded whole = Load(path);
      EXPECT_TRUE(whole.whole) << path;
      EXPECT_TRUE(whole.loaded) << whole.error;
      EXPECT_TRUE(whole.pixels == expected) << path;
    }
  }
}

TEST(HostPngWhole, FilesOffTheRoadAreDeclinedAndReadAsBefore) {
  TempFolder dir{"png-whole"};
  const int w = 16, h = 12;
  const Bytes rgba = TestImage(w, h);
  const std::string plain = dir.File("plain.png");
  ASSERT_EQ(WritePngFile(plain, rgba.data(), w, h, 4, std::ptrdiff_t{w} * 4), "");
  const Bytes file = kvltest::ReadBytes(plain);
  Bytes expected;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    expected.insert(expected.end(), {rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  const std::size_t idat = ChunkEnd(file, 8);  // the image data follows IHDR
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = file;
    b[at] = value;
    return b;
  };
  const Bytes cut(file.begin(), file.end() - 20);
  // The stream's header names a 16 KiB window (CINFO 6, FCHECK to match).
  const Bytes small = [&] {
    Bytes b = file;
    const std::size_t data = idat + 8;
    b[data] = 0x68;
    b[data + 1] =
        static_cast<std::uint8_t>(31 - (0x68 * 256 + (b[data + 1] & 0xE0)) % 31 + (b[data + 1] & 0xE0));
    const Bytes fixed = Chunk("IDAT", Bytes(b.data() + data, b.data() + ChunkEnd(b, idat) - 4));
    std::copy(fixed.begin(), fixed.end(), b.data() + idat);
    return b;
  }();
  Bytes trailing = file;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    bool loads;  // as libspng reads it, which is lenient past the rows
  };
  for (const Case& c : {
           Case{"bad-data-crc.png", changed(idat + 20, file[idat + 20] ^ 0x40), false},
           Case{"bad-end-crc.png", changed(file.size() - 1, file.back() ^ 1), true},
           Case{"cut-after-the-rows.png", cut, true},
           Case{"trailing.png", trailing, true},
           Case{"phys-unit.png", WithChunkAfterHeader(file, Chunk("pHYs", {0, 0, 1, 0, 0, 0, 1, 0, 2})),
                true},
           Case{"bad-header-crc.png", changed(28, 1), false},
           Case{"small-window.png", small, true},
       }) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    kvltest::WriteBytes(path, c.bytes);
    const Loaded result = Load(path);
    EXPECT_FALSE(result.whole);
    EXPECT_EQ(result.loaded, c.loads) << result.error;
    if (!c.loads) {
      EXPECT_EQ(result.error.find("cannot read texture " + path + ": PNG: "), 0u) << result.error;
    } else {
      EXPECT_TRUE(result.pixels == expected);
    }
  }
}

// A PNG file of the given filtered rows (each its filter byte, then its
// bytes), deflated by zlib in one IDAT chunk.
Bytes PngOfFilteredRows(int width, int height, int channels, const Bytes& rows) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes png(kSignature, kSignature + 8);
  Bytes ihdr = {0,
                0,
                static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(width),
                0,
                0,
                static_cast<std::uint8_t>(height >> 8),
                static_cast<std::uint8_t>(height),
                8,
                static_cast<std::uint8_t>(channels == 4 ? 6 : 2),
                0,
                0,
                0};
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes data(size);
  EXPECT_EQ(compress2(data.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6), Z_OK);
  data.resize(size);
  for (const Bytes& chunk : {Chunk("IHDR", ihdr), Chunk("IDAT", data), Chunk("IEND", {})}) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  return png;
}

// Every chunk's CRC made again, so that damage inside a chunk reaches the
// decoders rather than their CRC checks.
void RemakeCrcs(Bytes& png) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t end = ChunkEnd(png, at);
    if (end > png.size()) return;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, static_cast<uInt>(end - at - 8)));
    for (int k = 0; k < 4; ++k) png[end - 4 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    at = end;
  }
}

// The same file read with the whole-file road and without it.
void ExpectBothRoadsAgree(const std::string& path, bool& tookRoad) {
  const Loaded road = Load(path);
  gHostPngWholeRoad = false;
  const Loaded streamed = Load(path);
  gHostPngWholeRoad = true;
  tookRoad = road.whole;
  EXPECT_FALSE(streamed.whole);
  EXPECT_EQ(road.loaded, streamed.loaded) << road.error << " | " << streamed.error;
  EXPECT_EQ(road.error, streamed.error);
  EXPECT_TRUE(road.pixels == streamed.pixels);
}

// Rows of random bytes under random filters, every filter against every
// kind of neighbour, and a few unknown filter numbers: both roads give the
// same pixels, or both refuse.
TEST(HostPngWhole, RandomFilteredRowsGiveWhatTheStreamingDecoderGives) {
  TempFolder dir{"png-whole"};
  std::uint32_t state = 2024;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  int taken = 0, refused = 0;
  for (int n = 0; n < 200; ++n) {
    const int width = 1 + static_cast<int>(next() >> 28) * 3, height = 1 + static_cast<int>(next() >> 29);
    const int channels = next() >> 31 ? 4 : 3;
    Bytes rows;
    for (int y = 0; y < height; ++y) {
      const std::uint32_t pick = next() >> 24;
      rows.push_back(
          static_cast<std::uint8_t>(pick < 250 ? pick % 5 : pick));  // now and then no filter at all
      for (int i = 0; i < width * channels; ++i) rows.push_back(static_cast<std::uint8_t>(next() >> 24));
    }
    const std::string path = dir.File("random.png");
    kvltest::WriteBytes(path, PngOfFilteredRows(width, height, channels, rows));
    SCOPED_TRACE("file " + std::to_string(n));
    bool tookRoad = false;
    ExpectBothRoadsAgree(path, tookRoad);
    taken += tookRoad;
    refused += !tookRoad;
  }
  EXPECT_GT(taken, 100);
  EXPECT_GT(refused, 0);
}

// Bytes of the deflate stream or the header changed, each chunk's CRC made
// again: whatever the damage does, both roads do the same.
TEST(HostPngWhole, DamageBehindGoodCrcsGivesWhatTheStreamingDecoderGives) {
  TempFolder dir{"png-whole"};
  const Bytes rgba = TestImage(24, 20);
  PngWriteOptions bands;
  bands.bandRows = 6;
  ASSERT_EQ(WritePngFile(dir.File("plain.png"), rgba.data(), 24, 20, 4, std::ptrdiff_t{24} * 4, bands), "");
  const Bytes file = kvltest::ReadBytes(dir.File("plain.png"));
  std::uint32_t state = 7;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int n = 0; n < 300; ++n) {
    Bytes damaged = file;
    for (int k = 1 + static_cast<int>(next() >> 30); k > 0; --k) {
      const std::size_t at = 16 + (next() >> 8) % (file.size() - 16);
      damaged[at] = static_cast<std::uint8_t>(next() >> 24);
    }
    RemakeCrcs(damaged);
    const std::string path = dir.File("damaged.png");
    kvltest::WriteBytes(path, damaged);
    SCOPED_TRACE("file " + std::to_string(n));
    bool tookRoad = false;
    ExpectBothRoadsAgree(path, tookRoad);
  }
}

}  // namespace
