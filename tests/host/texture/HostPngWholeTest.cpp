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

}  // namespace
