// kvlhost's host texture and the thumbnail recipe, end to end: an image file
// becomes the host bitmap, and the PSD holds its pixels in the right planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using kvltest::Bytes;
using kvltest::ReadBytes;
using kvltest::TempFolder;

// Runs the host with argument strings through RunHost, then judges it by exit status, printed text
// and the bytes it leaves on disk. PpmSamples is the one source of pixel values: WritePpm feeds
// them to the host and ExpectedThumbnailPlanes rearranges them into the planes the result must
// hold. Each test works in its own TempFolder, which must live until the last read because its
// destructor deletes the files.
constexpr int kW = 5, kH = 3;

// A binary PPM whose samples all differ: red, green, blue of pixel i.
Bytes PpmSamples() {
  // The three ranges never overlap or wrap: over the 15 pixels red runs 10 to 24, green 100 to 142
  // and blue 250 down to 180, so a swapped channel or shifted pixel changes the result.
  Bytes rgb;
  for (int i = 0; i < kW * kH; ++i) {
    rgb.push_back(static_cast<std::uint8_t>(10 + i));
    rgb.push_back(static_cast<std::uint8_t>(100 + 3 * i));
    rgb.push_back(static_cast<std::uint8_t>(250 - 5 * i));
  }
  return rgb;
}

std::string WritePpm(const TempFolder& dir) {
  std::string path = dir.File("in.ppm");
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kW << " " << kH << "\n255\n";
  const Bytes rgb = PpmSamples();
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  // The stream closes on return, so the pixels are flushed before the host opens the file.
  return path;
}

// The 8 x 8 thumbnail of the 5 x 3 image: 1 black column left, 2 right,
// 2 black rows above, 3 below; planes red, green, blue.
Bytes ExpectedThumbnailPlanes() {
  const Bytes rgb = PpmSamples();
  Bytes planes(std::size_t{3} * 64, 0);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < kH; ++y) {
      // Interleaved samples become separate planes. Green of the last pixel (x 4, y 2) is rgb[43]
      // = 142 and lands at 64 + 32 + 5 = 101.
      for (int x = 0; x < kW; ++x) planes[c * 64 + (y + 2) * 8 + (x + 1)] = rgb[(y * kW + x) * 3 + c];
    }
  }
  return planes;
}

TEST(ThumbnailRecipe, TurnsAnImageIntoAFramedPsdWithItsPixels) {
  TempFolder dir{"kvl-recipe"};
  const std::string ppm = WritePpm(dir);
  const std::string out = dir.File("out.psd");
  const HostRun run = RunHost("thumbnail '" + ppm + "' '" + out + "' --size 8");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("thumbnail 8 x 8"), std::string::npos) << run.out;
  const Bytes file = ReadBytes(out);
  // The 40 bytes are a 26-byte header, three empty sections of a 4-byte length each and a 2-byte
  // compression field.
  ASSERT_EQ(file.size(), 40u + 3 * 64);
  EXPECT_EQ(Bytes(file.begin() + 40, file.end()), ExpectedThumbnailPlanes());

  // The same texture through --texture and a script call.
  const std::string scripted = dir.File("scripted.psd");
  const HostRun call = RunHost("--texture '" + ppm + "' -e 'SaveTextureThumbnail \"!:" + scripted + "\" 8'");
  ASSERT_EQ(call.exitStatus, 0) << call.err;
  EXPECT_EQ(call.out, "SaveTextureThumbnail -> 0\n");
  // The size check above rules out an empty match, since ReadBytes returns nothing for a missing
  // file.
  EXPECT_EQ(ReadBytes(scripted), file);
}

TEST(ThumbnailRecipe, WidthAndHeightGoThroughSetThumbnail) {
  TempFolder dir{"kvl-recipe"};
  const std::string out = dir.File("wide.psd");
  const std::string png = std::string(KVL_SOURCE_DIR) + "/examples/texture.png";
  const HostRun run = RunHost("thumbnail '" + png + "' '" + out + "' --width 40 --height 16");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Bytes file = ReadBytes(out);
  ASSERT_EQ(file.size(), 40u + 3 * 40 * 16);
  // Rows fill bytes 14 to 17 and columns 18 to 21, big-endian, so the last byte holds any value
  // below 256. The file size alone would not notice the two being swapped.
  EXPECT_EQ(file[17], 16);  // rows
  EXPECT_EQ(file[21], 40);  // columns
}

TEST(ThumbnailRecipe, ReportsWhatWentWrong) {
  TempFolder dir{"kvl-recipe"};
  const std::string ppm = WritePpm(dir);
  const std::string out = dir.File("x.psd");
  // A missing image gives status 1 under the thumbnail recipe but 2 under --texture.
  const struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"thumbnail '" + ppm + "'", 2, "give the image and the PSD file"},
      {"thumbnail '" + ppm + "' '" + out + "' --size", 2, "--size takes a whole number"},
      {"thumbnail '" + ppm + "' '" + out + "' --size 8 --width 9 --height 9", 2, "give --size N, or"},
      {"thumbnail '" + ppm + "' '" + out + "' --width 9", 2, "give --size N, or"},
      {"thumbnail '" + ppm + "' '" + out + "' --depth 9", 2, "unknown option --depth"},
      {"thumbnail '" + dir.File("missing.png") + "' '" + out + "'", 1, "is not a readable file"},
      {"thumbnail '" + dir.path() + "' '" + out + "'", 1, "is not a readable file"},
      {"thumbnail '" + ppm + "' '" + out + "' --size 3", 1, "SaveTextureThumbnail returned -1"},
      {"thumbnail '" + ppm + "' '" + dir.File("no/such/folder.psd") + "'", 1,
       "SaveTextureThumbnail returned -1"},
      {"--texture '" + dir.File("missing.png") + "' -e Version", 2, "is not a readable file"},
  };
  const std::string notAnImage = dir.File("text.png");
  std::ofstream(notAnImage) << "not an image";
  const std::string tooWide = dir.File("wide.ppm");
  // Only a header is written: 40000 exceeds the limit of 32767, and the error must name the size
  // although the pixels are absent too.
  std::ofstream(tooWide) << "P6\n40000 1\n255\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const HostRun bad = RunHost("thumbnail '" + notAnImage + "' '" + out + "'");
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_NE(bad.err.find("cannot read texture"), std::string::npos) << bad.err;
  const HostRun wide = RunHost("thumbnail '" + tooWide + "' '" + out + "'");
  EXPECT_EQ(wide.exitStatus, 1);
  EXPECT_NE(wide.err.find("at most 32767 a side"), std::string::npos) << wide.err;
  // The failing runs share this output path, and none may leave a file there.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
