// kvlhost's image decoding: PNG and JPEG files written by an independent
// encoder (ImageMagick) give the host the same pixels as the PPM they were
// made from, PPM/PGM headers and sample sizes are read as the format says,
// and damaged files are refused with a message and no thumbnail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "support/TestFiles.h"

namespace {

using kvltest::Bytes;
using kvltest::ReadBytes;
using kvltest::ShellQuote;
using kvltest::TempFolder;

constexpr int kW = 37, kH = 23;  // odd sides: rows of every filter type and odd lengths

// Samples that differ from pixel to pixel and channel to channel, with no
// run long enough for a PNG encoder to make every row alike.
Bytes Samples() {
  Bytes rgb;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      rgb.push_back(static_cast<std::uint8_t>(7 * x + 3 * y));
      rgb.push_back(static_cast<std::uint8_t>(200 - 5 * y + (x * x) % 17));
      rgb.push_back(static_cast<std::uint8_t>((x ^ y) * 9));
    }
  }
  return rgb;
}

std::string PpmHeader(int w, int h, int maxval) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
}

std::string WritePpm(const TempFolder& dir, const std::string& name, const std::string& header,
                     const Bytes& data) {
  Bytes file(header.begin(), header.end());
  file.insert(file.end(), data.begin(), data.end());
  kvltest::WriteBytes(dir.File(name), file);
  return dir.File(name);
}

// The PSD planes of the 64 x 64 thumbnail of an image (no halving: the
// pixels are framed as they are); empty, with the reason in err, on failure.
Bytes ThumbnailOf(const TempFolder& dir, const std::string& image, std::string& err) {
  const std::string out = dir.File("thumb.psd");
  std::filesystem::remove(out);
  const HostRun run = RunHost("thumbnail " + ShellQuote(image) + " " + ShellQuote(out) + " --size 64");
  err = run.err;
  if (run.exitStatus != 0) return {};
  const Bytes file = ReadBytes(out);
  return file.size() > 40 ? Bytes(file.begin() + 40, file.end()) : Bytes{};
}

bool Convert(const std::string& arguments) {
  return kvltest::RunCommand("convert " + arguments + " 2>&1").status == 0;
}

TEST(HostTexture, PngFilesOfEveryKindGiveThePixelsOfTheirPpm) {
  TempFolder dir{"kvl-texture"};
  const std::string ppm = WritePpm(dir, "in.ppm", PpmHeader(kW, kH, 255), Samples());
  std::string err;
  const Bytes expected = ThumbnailOf(dir, ppm, err);
  ASSERT_EQ(expected.size(), 3u * 64 * 64) << err;
  const struct {
    const char* name;
    const char* options;
  } kinds[] = {
      {"rgb.png", "-define png:color-type=2"},
      {"rgba.png", "-alpha set -define png:color-type=6"},
      {"interlaced.png", "-interlace PNG -define png:color-type=2"},
      {"deep.png", "-depth 16 -define png:color-type=2"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string png = dir.File(kind.name);
    ASSERT_TRUE(Convert(ShellQuote(ppm) + " " + kind.options + " " + ShellQuote("png:" + png)));
    EXPECT_EQ(ThumbnailOf(dir, png, err), expected) << err;
  }
  // Grey and palette images (made with fewer colours) give what
  // ImageMagick reads from them, the grey level in all three planes.
  const struct {
    const char* name;
    const char* options;
  } reduced[] = {
      {"grey.png", "-colorspace Gray -define png:color-type=0"},
      {"grey-alpha.png", "-colorspace Gray -alpha set -define png:color-type=4"},
      {"palette.png", "-colors 60 -define png:color-type=3"},
  };
  for (const auto& kind : reduced) {
    SCOPED_TRACE(kind.name);
    const std::string png = dir.File(kind.name), decoded = dir.File("decoded.ppm");
    ASSERT_TRUE(Convert(ShellQuote(ppm) + " " + kind.options + " " + ShellQuote("png:" + png)));
    ASSERT_TRUE(Convert(ShellQuote(png) + " -alpha off -type TrueColor " + ShellQuote("ppm:" + decoded)));
    const Bytes ours = ThumbnailOf(dir, png, err);
    ASSERT_FALSE(ours.empty()) << err;
    EXPECT_EQ(ours, ThumbnailOf(dir, decoded, err));
  }
}

TEST(HostTexture, JpegFilesGiveThePixelsAnotherDecoderReads) {
  TempFolder dir{"kvl-texture"};
  const std::string ppm = WritePpm(dir, "in.ppm", PpmHeader(kW, kH, 255), Samples());
  for (const char* sampling : {"4:4:4", "4:2:0"}) {
    SCOPED_TRACE(sampling);
    const std::string jpeg = dir.File("in.jpg"), decoded = dir.File("decoded.ppm");
    ASSERT_TRUE(
        Convert(ShellQuote(ppm) + " -quality 90 -sampling-factor " + sampling + " " + ShellQuote(jpeg)));
    ASSERT_TRUE(Convert(ShellQuote(jpeg) + " " + ShellQuote("ppm:" + decoded)));
    std::string err;
    const Bytes ours = ThumbnailOf(dir, jpeg, err);
    ASSERT_FALSE(ours.empty()) << err;
    EXPECT_EQ(ours, ThumbnailOf(dir, decoded, err));
  }
}

TEST(HostTexture, PpmAndPgmHeadersAndSampleSizesAreReadAsTheFormatSays) {
  TempFolder dir{"kvl-texture"};
  const Bytes rgb = Samples();
  std::string err;
  const Bytes expected = ThumbnailOf(dir, WritePpm(dir, "plain.ppm", PpmHeader(kW, kH, 255), rgb), err);
  ASSERT_FALSE(expected.empty()) << err;

  // Comments and odd blanks in the header; the raster's first byte is a blank.
  Bytes spaced = rgb;
  spaced[0] = ' ';
  const Bytes spacedExpected = ThumbnailOf(dir, WritePpm(dir, "a.ppm", PpmHeader(kW, kH, 255), spaced), err);
  EXPECT_EQ(ThumbnailOf(dir,
                        WritePpm(dir, "b.ppm",
                                 "P6 # made by hand\n" + std::to_string(kW) + "\t" + std::to_string(kH) +
                                     " #\n#\n255\n",
                                 spaced),
                        err),
            spacedExpected)
      << err;

  // Two bytes a sample, most significant first: v * 257 of maxval 65535 is v.
  Bytes wide;
  for (std::uint8_t v : rgb) wide.insert(wide.end(), {v, v});
  EXPECT_EQ(ThumbnailOf(dir, WritePpm(dir, "wide.ppm", PpmHeader(kW, kH, 65535), wide), err), expected)
      << err;

  // Other maxvals are scaled to 0 .. 255, rounded; samples above maxval count as maxval.
  const std::string pgm = WritePpm(dir, "grey.pgm", "P5 4 1 15\n", Bytes{0, 7, 15, 200});
  const Bytes grey = ThumbnailOf(dir, pgm, err);
  ASSERT_EQ(grey.size(), 3u * 64 * 64) << err;
  const std::size_t row = 31 * 64 + 30;  // a 4 x 1 picture sits at (30, 31) of the 64 x 64 frame
  for (int plane = 0; plane < 3; ++plane) {
    const std::size_t at = static_cast<std::size_t>(plane) * 64 * 64 + row;
    EXPECT_EQ((Bytes{grey[at], grey[at + 1], grey[at + 2], grey[at + 3]}), (Bytes{0, 119, 255, 255}));
  }
}

// A raster of more than 16 MiB is read in parts on several threads: every
// sample lands in its place (psd-layers stores the image's planes exactly,
// the merged image last), 8- and 16-bit, and a file cut inside a later part
// is refused.
TEST(HostTexture, LargePpmRastersReadInPartsGiveEverySample) {
  TempFolder dir{"kvl-texture"};
  constexpr int kSide = 2600;  // 20 MB of 8-bit samples, 40 MB of 16-bit ones
  Bytes rgb(std::size_t{kSide} * kSide * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
  Bytes wide;
  wide.reserve(rgb.size() * 2);
  for (std::uint8_t v : rgb) wide.insert(wide.end(), {v, v});
  const std::size_t plane = std::size_t{kSide} * kSide;
  for (const bool sixteen : {false, true}) {
    const std::string ppm =
        WritePpm(dir, "big.ppm", PpmHeader(kSide, kSide, sixteen ? 65535 : 255), sixteen ? wide : rgb);
    const std::string out = dir.File("big.psd");
    std::filesystem::remove(out);
    const HostRun run = RunHost("psd-layers " + ShellQuote(out) + " " + ShellQuote(ppm));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Bytes file = ReadBytes(out);
    ASSERT_GT(file.size(), 3 * plane);
    const std::size_t merged = file.size() - 3 * plane;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < plane; ++i) {
      for (int c = 0; c < 3; ++c) wrong += file[merged + c * plane + i] != rgb[3 * i + c];
    }
    EXPECT_EQ(wrong, 0u) << (sixteen ? "16-bit" : "8-bit");
  }
  const Bytes cut(rgb.begin(), rgb.end() - 1000);
  const std::string shortPpm = WritePpm(dir, "short.ppm", PpmHeader(kSide, kSide, 255), cut);
  const HostRun run = RunHost("psd-layers " + ShellQuote(dir.File("short.psd")) + " " + ShellQuote(shortPpm));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("PNM: the file ends inside its pixels"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("short.psd")));
}

TEST(HostTexture, DamagedFilesAreRefusedWithAMessageAndNoThumbnail) {
  TempFolder dir{"kvl-texture"};
  const std::string ppm = WritePpm(dir, "in.ppm", PpmHeader(kW, kH, 255), Samples());
  const std::string png = dir.File("in.png"), jpeg = dir.File("in.jpg");
  ASSERT_TRUE(Convert(ShellQuote(ppm) + " " + ShellQuote(png)));
  ASSERT_TRUE(Convert(ShellQuote(ppm) + " -quality 90 " + ShellQuote(jpeg)));
  const Bytes pngBytes = ReadBytes(png), jpegBytes = ReadBytes(jpeg);

  const auto cut = [](const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // A byte inside the first image data chunk's compressed stream.
  const std::string idat = "IDAT";
  const std::size_t inImageData =
      std::search(pngBytes.begin(), pngBytes.end(), idat.begin(), idat.end()) - pngBytes.begin() + 40;
  ASSERT_LT(inImageData, pngBytes.size());
  const auto flipped = [](Bytes b, std::size_t at) {
    if (at < b.size()) b[at] = static_cast<std::uint8_t>(b[at] ^ 0x5A);
    return b;
  };
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"header-only.png", cut(pngBytes, 8), "PNG: "},
      {"truncated.png", cut(pngBytes, pngBytes.size() / 2), "PNG: "},
      {"bad-image-data.png", flipped(pngBytes, inImageData), "PNG: "},
      {"bad-header-crc.png", flipped(pngBytes, 30), "PNG: "},
      {"too-wide.png", flipped(pngBytes, 17),
       "the image is 5898277 x 23 pixels; the host bitmap holds at most"},
      {"truncated.jpg", cut(jpegBytes, jpegBytes.size() / 2), "JPEG: "},
      {"header-cut.jpg", cut(jpegBytes, 200), "JPEG: "},
      {"truncated.ppm", cut(ReadBytes(ppm), 200), "PNM: the file ends inside its pixels"},
      {"no-size.ppm", Bytes{'P', '6', '\n', 'x'}, "PNM: the header's width, height and maxval"},
      {"huge-maxval.ppm",
       Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '7', '0', '0', '0', '0', ' ', 0, 0, 0, 0, 0, 0},
       "PNM: maxval 70000 is not 1 to 65535"},
      {"zero-width.ppm", Bytes{'P', '6', ' ', '0', ' ', '1', ' ', '2', '5', '5', ' '},
       "the image is 0 x 1 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    kvltest::WriteBytes(path, c.bytes);
    const std::string out = dir.File("never.psd");
    std::filesystem::remove(out);
    const HostRun run = RunHost("thumbnail " + ShellQuote(path) + " " + ShellQuote(out));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("cannot read texture " + path + ": " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    const HostRun scripted = RunHost("--texture " + ShellQuote(path) + " -e Version");
    EXPECT_EQ(scripted.exitStatus, 2) << "a texture that cannot be read stops the run before the script";
  }
}

}  // namespace
