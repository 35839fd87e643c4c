// Krita 5 on our layered files and ours on Krita's: `krita --export` (under a
// virtual X server, as it needs a display) composites the layers of every
// file we write, 1 x 1 to 3000 x 40, and the composite is compared pixel by
// pixel with the layers blended as their modes say, and a single-layer file
// (the thumbnails' form) shows its planes; a layered PSD that Krita writes is
// read by psd-export exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LayeredSamples.h"
#include "Readers.h"
#include "XvfbRun.h"
#include "host/HostRun.h"

namespace {

constexpr const char* kKrita = "/usr/bin/krita";
constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";

// Why Krita cannot be run here, or "" when it can.
std::string KritaMissing() {
  if (!interop::Executable(kKrita)) return "krita (Debian package krita) is not installed";
  if (!interop::Executable(kXvfbRun)) return "xvfb-run (Debian package xvfb) is not installed";
  if (!interop::Executable(interop::kConvert)) return "ImageMagick's convert is not installed";
  return "";
}

// krita --export; it exits 0 even when it could not load the file, so what
// it printed is kept and the output file is what counts. A start whose X
// server was lost (XvfbRun.h) is tried again.
interop::Output KritaExport(const std::string& in, const std::string& out) {
  interop::Output run;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove(out);
    run = interop::RunCommand(interop::XvfbRunPrefix(attempt) + kKrita + " --export --export-filename " +
                              interop::ShellQuote(out) + " " + interop::ShellQuote(in) + " 2>&1");
    if (std::filesystem::exists(out) || !interop::XvfbStartLost(run.out)) break;
  }
  return run;
}

// A PNG file as interleaved RGBA, by ImageMagick.
interop::PixelBytes PngRGBA(const std::string& png) {
  return interop::Bytes(interop::RunCommand(std::string(interop::kConvert) + " " + interop::ShellQuote(png) +
                                            " -depth 8 rgba:-")
                            .out);
}

// The first differing pixel, for a readable failure on large images.
std::string FirstDifference(const interop::PixelBytes& got, const interop::PixelBytes& expected, int width) {
  if (got.size() != expected.size()) {
    return std::to_string(got.size()) + " bytes, not " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) {
      const std::size_t p = i / 4;
      return "pixel (" + std::to_string(p % width) + ", " + std::to_string(p / width) + ") channel " +
             std::to_string(i % 4) + ": " + std::to_string(got[i]) + ", not " + std::to_string(expected[i]);
    }
  }
  return "";
}

TEST(KritaInterop, KritaShowsTheCompositeOfOurLayersAtEverySize) {
  const std::string missing = KritaMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  kvltest::TempFolder dir{"kvl-krita"};
  const interop::LayeredShape kShapes[] = {
      {1, false, 1, 1}, {2, false, 2, 1}, {2, true, 2, 2},
      {3, false, 3, 3}, {2, false, 5, 3}, {3, true, 3000, 40},
  };
  for (const interop::LayeredShape& shape : kShapes) {
    interop::LayeredSample s(shape);
    SCOPED_TRACE(s.Label());
    ASSERT_TRUE(s.Write(dir));
    const std::string png = dir.File("krita.png");
    const interop::Output run = KritaExport(s.path, png);
    ASSERT_TRUE(std::filesystem::exists(png)) << "Krita wrote nothing\n" << run.out;
    EXPECT_EQ(run.out.find("layerInfoSectionSize is NOT even"), std::string::npos) << run.out;
    EXPECT_EQ(FirstDifference(PngRGBA(png), s.Composite(), s.width), "");
  }
}

TEST(KritaInterop, PsdExportReadsALayeredFileKritaWroteExactly) {
  const std::string missing = KritaMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  kvltest::TempFolder dir{"kvl-krita"};
  interop::LayeredSample s({3, false, 5, 3});
  ASSERT_TRUE(s.Write(dir));
  const std::string kritaPsd = dir.File("krita.psd");
  const interop::Output run = KritaExport(s.path, kritaPsd);
  ASSERT_TRUE(std::filesystem::exists(kritaPsd)) << "Krita wrote nothing\n" << run.out;

  const HostRun info = RunHost("psd-info " + interop::ShellQuote(kritaPsd));
  ASSERT_EQ(info.exitStatus, 0) << info.err;
  EXPECT_NE(info.out.find("layers: 3"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("not decoded"), std::string::npos) << info.out;

  // Krita stores its composite as the merged image, and the background as
  // the first layer with an opaque transparency channel.
  const std::string merged = dir.File("merged.png"), first = dir.File("first.png");
  const HostRun m =
      RunHost("psd-export " + interop::ShellQuote(kritaPsd) + " " + interop::ShellQuote(merged) + " --alpha");
  ASSERT_EQ(m.exitStatus, 0) << m.err;
  EXPECT_EQ(FirstDifference(PngRGBA(merged), s.Composite(), s.width), "");
  const HostRun l = RunHost("psd-export " + interop::ShellQuote(kritaPsd) + " " + interop::ShellQuote(first) +
                            " --layer --alpha");
  ASSERT_EQ(l.exitStatus, 0) << l.err;
  EXPECT_NE(l.out.find("first layer of "), std::string::npos) << l.out;
  interop::PixelBytes background;
  const interop::PixelBytes rgb = s.Interleaved(0);
  for (std::size_t p = 0; p < s.Pixels(); ++p)
    background.insert(background.end(), {rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2], 255});
  EXPECT_EQ(FirstDifference(PngRGBA(first), background, s.width), "");
}

TEST(KritaInterop, KritaShowsOurSingleLayerFilesAsTheirPlanes) {
  const std::string missing = KritaMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  kvltest::TempFolder dir{"kvl-krita"};
  const auto map = interop::LayeredSample::Pattern(7, 3, 5);
  const std::string psd = dir.File("thumb.psd"), png = dir.File("thumb.png");
  ASSERT_EQ(map->map.SavePSD(("!:" + psd).c_str(), false, 0), 0);
  const interop::Output run = KritaExport(psd, png);
  ASSERT_TRUE(std::filesystem::exists(png)) << "Krita wrote nothing\n" << run.out;
  interop::PixelBytes expected;
  for (int p = 0; p < 21; ++p) {
    expected.insert(expected.end(), {map->map.pixels[4 * p + 1], map->map.pixels[4 * p + 2],
                                     map->map.pixels[4 * p + 3], 255});
  }
  EXPECT_EQ(FirstDifference(PngRGBA(png), expected, 7), "");
}

}  // namespace
