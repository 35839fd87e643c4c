// OpenImageIO 2.4 on the PSD files we write: every subimage (the merged image
// first, then each layer) with its size, channels, name and pixels exactly as
// written. OpenImageIO reads PSD but does not write it, so this goes one way.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LayeredSamples.h"
#include "Readers.h"

namespace {

// One "subimage" line of oiio_read.py's output. The name is read as a single word, so it can hold
// no spaces.
struct Subimage {
  int width = 0, height = 0, channels = 0;
  std::string name;
  interop::PixelBytes pixels;
};

// Why OpenImageIO's Python module cannot be run here, or "" when it can.
std::string OpenImageIOMissing() {
  // The import alone is tried, so the exit status tells a missing module apart from a file that
  // later fails to read.
  const interop::Output probe =
      interop::RunCommand(std::string(interop::kPython) + " -c 'import OpenImageIO' 2>&1");
  return probe.status == 0
             ? ""
             : "OpenImageIO's Python module (Debian package python3-openimageio) is not installed";
}

// Runs oiio_read.py on the file and returns its subimages in the order printed. The command's
// result goes out through run, so that a test can check the status and show the output when the
// list is short or empty.
std::vector<Subimage> ReadSubimages(const std::string& path, interop::Output& run) {
  run = interop::RunCommand(std::string(interop::kPython) + " " +
                            interop::ShellQuote(std::string(KVL_INTEROP_DIR) + "/oiio_read.py") + " " +
                            interop::ShellQuote(path) + " 2>&1");
  std::vector<Subimage> images;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key, hex;
    int index = 0;
    Subimage s;
    // Error text shares this output through 2>&1, so a line that lacks the key, the four numbers
    // or the name is passed over.
    if (!(words >> key >> index >> s.width >> s.height >> s.channels >> s.name) || key != "subimage")
      continue;
    words >> hex;
    s.pixels = interop::FromHex(hex);
    images.push_back(s);
  }
  return images;
}

TEST(OpenImageIOInterop, EverySubimageOfOurLayeredFilesIsExact) {
  const std::string missing = OpenImageIOMissing();
  // The skip has to stand in the test body, because GTEST_SKIP returns only from the function it
  // is in.
  if (!missing.empty()) GTEST_SKIP() << missing;
  kvltest::TempFolder dir{"kvl-oiio"};
  const interop::LayeredShape kShapes[] = {
      {1, false, 1, 1}, {2, false, 2, 1}, {3, false, 3, 5},
      {2, true, 4, 4},  {4, true, 3, 4},  {2, true, 301, 7},
  };
  for (const interop::LayeredShape& shape : kShapes) {
    interop::LayeredSample s(shape);
    SCOPED_TRACE(s.Label());
    ASSERT_TRUE(s.Write(dir));
    interop::Output run;
    const std::vector<Subimage> images = ReadSubimages(s.path, run);
    ASSERT_EQ(run.status, 0) << run.out;
    // The merged image comes on top of the layers, so three layers make four subimages. Stopping
    // here on a mismatch keeps the indexing below in range.
    ASSERT_EQ(images.size(), static_cast<std::size_t>(s.layers + 1)) << run.out;
    // Here -1 stands for the merged image and 0 for the bottom layer, so subimage i + 1 belongs to
    // i.
    for (int i = -1; i < s.layers; ++i) {
      SCOPED_TRACE(i);
      const Subimage& image = images[static_cast<std::size_t>(i) + 1];
      EXPECT_EQ(image.width, s.width);
      EXPECT_EQ(image.height, s.height);
      // Only layers above the background carry a fourth channel.
      EXPECT_EQ(image.channels, i > 0 ? 4 : 3);
      // The unmasked name ends in mid-word at 31 characters, the longest layer name expected here.
      const std::string name = i < 0      ? "-"
                               : i == 0   ? "Background"
                               : s.masked ? "Kalvor_Masked_Layer"
                                          : "KShading_(do_not_edit_this_laye";
      EXPECT_EQ(image.name, name);
      EXPECT_EQ(image.pixels, s.Interleaved(i));
    }
  }
}

TEST(OpenImageIOInterop, SingleLayerFilesReadAsTheirPlanes) {
  const std::string missing = OpenImageIOMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  kvltest::TempFolder dir{"kvl-oiio"};
  // Both passes write the same path and expect the same three planes.
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha);
    const auto map = interop::LayeredSample::Pattern(7, 3, 4);
    const std::string path = dir.File("flat.psd");
    ASSERT_EQ(map->map.SavePSD(("!:" + path).c_str(), withAlpha, 0), 0);
    interop::Output run;
    const std::vector<Subimage> images = ReadSubimages(path, run);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_GE(images.size(), 1u) << run.out;
    const Subimage& merged = images[0];
    EXPECT_EQ(merged.width, 7);
    EXPECT_EQ(merged.height, 3);
    // A fourth plane of a file without layers is an extra channel, not
    // transparency: OpenImageIO shows the colour planes only.
    ASSERT_EQ(merged.channels, 3);
    interop::PixelBytes expected;
    for (int p = 0; p < 21; ++p) {
      // Each pixel takes four bytes in the map and its first is left out: pixel 2 gives bytes 9,
      // 10 and 11. The 21 pixels are 7 x 3.
      for (int k = 1; k <= 3; ++k) expected.push_back(map->map.pixels[4 * p + k]);
    }
    EXPECT_EQ(merged.pixels, expected);
  }
}

}  // namespace
