// PSD files written by ImageMagick, psd-tools and GIMP (tests/fixtures/psd/,
// made by scripts/psd-fixtures) read by LoadPSD and LoadPSDLayer: the pixels
// must be exactly those psd-tools decodes from the same file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Readers.h"
#include "bitmap/BitMap.h"
#include "support/TestFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What tests/interop/psd_tools_pixels.py printed.
struct PsdToolsPixels {
  interop::Output run;
  int width = 0, height = 0, channels = 0;
  std::vector<Bytes> merged;
  bool hasLayer = false;
  // right and bottom are exclusive, so the layer is right - left wide. The rectangle may reach
  // outside the image.
  int left = 0, top = 0, right = 0, bottom = 0;
  // IDs 0, 1 and 2 are red, green and blue, and -1 is the transparency; a channel the layer lacks
  // has no entry.
  std::map<int, Bytes> layer;  // by channel ID
};

PsdToolsPixels ReadWithPsdTools(const std::string& path) {
  PsdToolsPixels p;
  const std::string script = std::string(KVL_INTEROP_DIR) + "/psd_tools_pixels.py";
  p.run = interop::RunCommand(std::string(interop::kPython) + " " + interop::ShellQuote(script) + " " +
                              interop::ShellQuote(path));
  std::istringstream lines(p.run.out);
  // The first word of a line decides how the rest is read, and lines with other keys are skipped.
  // Numbers that are not printed keep their zero defaults.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key, hex;
    words >> key;
    if (key == "size") {
      words >> p.width >> p.height;
    } else if (key == "channels") {
      words >> p.channels;
    } else if (key == "merged") {
      int c;
      words >> c >> hex;
      // Planes are kept in the order printed, so the script must print the merged channels in file
      // order.
      p.merged.push_back(interop::FromHex(hex));
    } else if (key == "layer") {
      p.hasLayer = true;
      words >> p.left >> p.top >> p.right >> p.bottom;
    } else if (key == "layer-channel") {
      int id;
      words >> id >> hex;
      p.layer[id] = interop::FromHex(hex);
    }
  }
  return p;
}

// Byte k (0 alpha, 1 red, 2 green, 3 blue) of every pixel.
Bytes PixelByte(const ABitMap& map, int k) {
  // Indexes the buffer directly as width * height pixels of four bytes, so the map must be 32-bit
  // and stored uncropped.
  Bytes out;
  for (int i = 0; i < map.width * map.height; ++i) out.push_back(map.pixels[4 * i + k]);
  return out;
}

// The layer channel placed on the image at the layer's rectangle, 0 elsewhere.
Bytes Placed(const PsdToolsPixels& p, int id) {
  Bytes out(static_cast<std::size_t>(p.width) * p.height, 0);
  const auto found = p.layer.find(id);
  // An absent channel becomes a plane of zeros, which is also what the test then demands of the
  // loader, for alpha too.
  if (found == p.layer.end()) return out;
  const int w = p.right - p.left;
  for (int y = p.top; y < p.bottom; ++y) {
    for (int x = p.left; x < p.right; ++x) {
      // Skips the parts of the layer that lie off the image. For a layer with left 2, top 1, right
      // 5, image pixel (3, 2) takes sample (2 - 1) * 3 + (3 - 2) = 4.
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      out[static_cast<std::size_t>(y) * p.width + x] =
          found->second.at(static_cast<std::size_t>(y - p.top) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(x - p.left));
    }
  }
  return out;
}

class PSDReaderInterop : public ::testing::TestWithParam<std::string> {};

TEST_P(PSDReaderInterop, PixelsAreThoseThatPsdToolsDecodes) {
  const std::string path = std::string(KVL_FIXTURES) + "/psd/" + GetParam();
  const PsdToolsPixels expected = ReadWithPsdTools(path);
  ASSERT_EQ(expected.run.status, 0) << "psd-tools could not read " << path << "\n" << expected.run.out;
  ASSERT_EQ(static_cast<int>(expected.merged.size()), expected.channels);

  ABitMap merged;
  ASSERT_EQ(merged.LoadPSD(path.c_str(), true, nullptr), 0);
  ASSERT_EQ(merged.width, expected.width);
  ASSERT_EQ(merged.height, expected.height);
  // Maps the file's channel order, red, green, blue, alpha, to the byte each takes in a map pixel,
  // where alpha comes first.
  const int fileChannelByte[4] = {1, 2, 3, 0};
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE("merged file channel " + std::to_string(f));
    const Bytes zeros(static_cast<std::size_t>(expected.width) * expected.height, 0);
    // Channels the file does not have must load as 0: a three-channel file gives alpha 0, not 255.
    // The comparison of f also keeps merged[f] in range.
    EXPECT_EQ(PixelByte(merged, fileChannelByte[f]), f < expected.channels ? expected.merged[f] : zeros);
  }
  merged.FreeAndClear();

  ABitMap layer;
  ASSERT_EQ(layer.LoadPSDLayer(path.c_str(), 0, true), 0);
  if (!expected.hasLayer) {
    // No layers: the merged image without alpha.
    EXPECT_EQ(PixelByte(layer, 1), expected.merged[0]);
    EXPECT_EQ(PixelByte(layer, 0), Bytes(expected.merged[0].size(), 0));
  } else {
    for (int id : {0, 1, 2, -1}) {
      SCOPED_TRACE("layer channel " + std::to_string(id));
      EXPECT_EQ(PixelByte(layer, id < 0 ? 0 : id + 1), Placed(expected, id));
    }
  }
  layer.FreeAndClear();
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KVL_FIXTURES) + "/psd")) {
    if (entry.path().extension() == ".psd") names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests the same on
  // every machine.
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(IndependentWriters, PSDReaderInterop, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Drops the four characters of ".psd", which Fixtures has already
                           // required of every name.
                           std::string name = info.param.substr(0, info.param.size() - 4);
                           for (char& c : name) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique, so two fixtures may not differ only
                             // in '-' against '_'.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
