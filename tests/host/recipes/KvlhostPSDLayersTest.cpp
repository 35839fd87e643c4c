// kvlhost psd-layers end to end: image files become the layers, merged image
// and mask of a layered PSD file, read back field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "support/PSDLayeredFileReader.h"
#include "support/TestFiles.h"

namespace {

using kvltest::Bytes;
using kvltest::ReadBytes;
using kvltest::ShellQuote;
using kvltest::TempFolder;
using layeredtest::LayeredFile;

// Default size of the generated images: 12 pixels, so 36 samples in colour. The expected messages
// below spell it out as "4 x 3" and must change with it.
constexpr int kW = 4, kH = 3;

// Samples of a binary PPM (channels 3) or PGM (channels 1) whose values all
// differ, `seed` telling images apart.
Bytes Samples(int width, int height, int channels, int seed) {
  Bytes s;
  // The sum is cut to a byte, and as 19 is odd no value repeats within 256 samples; the largest
  // image here has 36. Seed 5 with one channel gives 56, 75, 94 and so on up to 246, then 9.
  for (int i = 0; i < width * height * channels; ++i)
    s.push_back(static_cast<std::uint8_t>(seed * 61 + i * 19 + 7));
  return s;
}

// Writes a text header followed by the raw samples; the stream closes on return, so the file is
// complete before kvlhost runs. The path comes back unquoted because tests quote it for the
// command line but look for it bare in messages.
std::string WriteImage(const TempFolder& dir, const std::string& name, int channels, int seed, int width = kW,
                       int height = kH) {
  std::string path = dir.File(name);
  std::ofstream out(path, std::ios::binary);
  out << (channels == 3 ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
  const Bytes s = Samples(width, height, channels, seed);
  out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  return path;
}

// Rebuilds the colour samples of a seed and keeps every third byte from k, so k = 1 collects the
// greens at 1, 4, 7 and onwards. This turns the interleaved PPM order into the separate planes
// read back from the PSD.
Bytes PlaneOf(int seed, int k) {
  const Bytes rgb = Samples(kW, kH, 3, seed);
  Bytes plane;
  for (int i = 0; i < kW * kH; ++i) plane.push_back(rgb[3 * i + k]);
  return plane;
}

HostRun PsdLayers(const std::string& args) { return RunHost("psd-layers " + args); }

TEST(PSDLayersRecipe, ImagesBecomeLayersShownWhereTheMaskIsDarkerThanTheThreshold) {
  TempFolder dir{"kvl-recipe"};
  const std::string a = WriteImage(dir, "a.ppm", 3, 1), b = WriteImage(dir, "b.ppm", 3, 2),
                    c = WriteImage(dir, "c.ppm", 3, 3), merged = WriteImage(dir, "m.ppm", 3, 4),
                    mask = WriteImage(dir, "mask.pgm", 1, 5);
  const Bytes gray = Samples(kW, kH, 1, 5);
  // Only 100 splits the mask: pixels 0, 1, 2 and 11 hold 56, 75, 94 and 9, which lie below it. No
  // sample is below -1 or 0, so the upper layers are hidden everywhere; every byte is below 256,
  // so they show everywhere.
  for (long threshold : {100L, -1L, 0L, 256L}) {
    SCOPED_TRACE(threshold);
    const std::string out = dir.File("out.psd");
    const HostRun run = PsdLayers(ShellQuote(out) + " " + ShellQuote(a) + " " + ShellQuote(b) + " " +
                                  ShellQuote(c) + " --merged " + ShellQuote(merged) + " --mask " +
                                  ShellQuote(mask) + " --threshold " + std::to_string(threshold));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string expected = "3 layers of 4 x 3 written to ";
    expected.append(out).append(", shown where the red of ").append(mask);
    expected.append(" is below ").append(std::to_string(threshold)).append("\n");
    expected.append("the stored merged image is ").append(merged);
    expected.append("; GIMP and Krita show the composite of the layers instead\n");
    EXPECT_EQ(run.out, expected);
    const LayeredFile f = layeredtest::ReadLayeredFile(ReadBytes(out));
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.layerCount, 3);
    EXPECT_TRUE(f.resources.empty());
    Bytes alpha;
    for (std::uint8_t g : gray) alpha.push_back(g < threshold ? 255 : 0);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const layeredtest::Layer& l = f.layers[i];
      EXPECT_EQ(l.name, i == 0 ? "Background" : "Kalvor Masked Layer");
      EXPECT_EQ(l.key, "norm");
      // The background has no transparency channel, so its red is at index 0; in the masked layers
      // transparency comes first and red moves to index 1.
      const std::size_t first = i == 0 ? 0 : 1;
      if (i > 0) {
        EXPECT_EQ(l.channels[0].data, alpha);
      }
      for (int k = 0; k < 3; ++k) EXPECT_EQ(l.channels[first + k].data, PlaneOf(i + 1, k));
    }
    // No layer uses seed 4, so a merged image taken from one of them would fail here.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.mergedPlanes[k], PlaneOf(4, k));
  }
}

TEST(PSDLayersRecipe, WithoutAMaskLayersAreShadingAndTheBaseIsTheMergedImage) {
  TempFolder dir{"kvl-recipe"};
  const std::string a = WriteImage(dir, "a.ppm", 3, 1), b = WriteImage(dir, "b.ppm", 3, 2);
  const std::string out = dir.File("out.psd");
  const HostRun run = PsdLayers(ShellQuote(out) + " " + ShellQuote(a) + " " + ShellQuote(b));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "2 layers of 4 x 3 written to " + out + "\n");
  const LayeredFile f = layeredtest::ReadLayeredFile(ReadBytes(out));
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.layerCount, 2);
  EXPECT_EQ(f.resources.size(), 1548u);
  EXPECT_EQ(f.layers[1].key, "hLit");
  EXPECT_EQ(f.layers[1].channels[0].data, Bytes(static_cast<std::size_t>(kW) * kH, 255));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.mergedPlanes[k], PlaneOf(1, k));

  // Writes over the same file with a base alone, which also checks the singular "1 layer".
  const HostRun single =
      PsdLayers(ShellQuote(out) + " " + ShellQuote(std::string(KVL_SOURCE_DIR) + "/examples/texture.png"));
  ASSERT_EQ(single.exitStatus, 0) << single.err;
  EXPECT_EQ(single.out, "1 layer of 200 x 120 written to " + out + "\n");
  EXPECT_TRUE(layeredtest::ReadLayeredFile(ReadBytes(out)).ok);
}

// Status 1 goes with images that are missing or of the wrong size and with a target that cannot be
// written, status 2 with a faulty command line.
TEST(PSDLayersRecipe, BadArgumentsAndImagesWriteNothing) {
  TempFolder dir{"kvl-recipe"};
  const std::string a = ShellQuote(WriteImage(dir, "a.ppm", 3, 1));
  const std::string small = WriteImage(dir, "small.ppm", 3, 2, 2, 2);
  // As wide as the base but two rows taller, so the height alone has to cause the refusal.
  const std::string tall = WriteImage(dir, "tall.pgm", 1, 3, 4, 5);
  const std::string out = ShellQuote(dir.File("out.psd"));
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {out + " " + a + " " + ShellQuote(small), 1,
       small + " is 2 x 2 pixels, not 4 x 3 as " + dir.File("a.ppm")},
      {out + " " + a + " --merged " + ShellQuote(small), 1, small + " is 2 x 2 pixels"},
      {out + " " + a + " " + a + " --mask " + ShellQuote(tall) + " --threshold 9", 1,
       tall + " is 4 x 5 pixels"},
      {out + " " + a + " " + ShellQuote(dir.File("missing.png")), 1, dir.File("missing.png")},
      {ShellQuote(dir.File("no-folder/out.psd")) + " " + a, 1,
       "no file written to " + dir.File("no-folder/out.psd")},
      {out, 2, "give the PSD file to write and at least the base image"},
      {out + " " + a + " --mask " + a, 2, "give --mask IMAGE together with --threshold T"},
      {out + " " + a + " --threshold 5", 2, "give --mask IMAGE together with --threshold T"},
      {out + " " + a + " --mask " + a + " --threshold 12x", 2, "--threshold takes a whole number"},
      {out + " " + a + " --merged", 2, "--merged takes an image"},
      {out + " " + a + " --opacity 5", 2, "unknown option --opacity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun run = PsdLayers(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("kvlhost psd-layers: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The cases share one folder, so a file left by one would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.psd")));
  }
}

}  // namespace
