// psd-export on greyscale, indexed and CMYK files that ImageMagick writes,
// checked against what independent readers show of them: ImageMagick for
// CMYK (its conversion without a colour profile) and grey, psd-tools for the
// indexed file's colour table and for the merged alpha of grey with
// transparency (ImageMagick shows other alpha values there than the file's
// own plane, which psd-tools and the layer agree on). Each file is read
// both as its merged image and as its first layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayeredSamples.h"
#include "Readers.h"
#include "host/HostRun.h"

namespace {

using interop::PixelBytes;
using interop::ShellQuote;

constexpr int kWidth = 40, kHeight = 30;

// An RGB source and a separate transparency, as PPM and PGM files.
void WriteSources(const kvltest::TempFolder& dir) {
  std::string rgb = "P6\n40 30\n255\n", alpha = "P5\n40 30\n255\n";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      rgb += static_cast<char>((x * 7 + y * 3) % 256);
      rgb += static_cast<char>((x * x + y * 5) % 256);
      rgb += static_cast<char>((255 - x * y) & 0xFF);
      alpha += static_cast<char>((x * 13 + y * 7) % 256);
    }
  }
  kvltest::WriteText(dir.File("src.ppm"), rgb);
  kvltest::WriteText(dir.File("alpha.pgm"), alpha);
}

interop::Output Magick(const std::string& args) {
  return interop::RunCommand(std::string(interop::kConvert) + " " + args + " 2>&1");
}

PixelBytes PsdExport(const std::string& psd, const std::string& png, bool layer, HostRun& run) {
  run = RunHost("psd-export " + ShellQuote(psd) + " " + ShellQuote(png) + " --alpha" +
                (layer ? " --layer" : ""));
  if (run.exitStatus != 0) return {};
  return interop::Bytes(Magick(ShellQuote(png) + " -depth 8 rgba:-").out);
}

PixelBytes MagickShows(const std::string& psd, bool layer) {
  return interop::Bytes(Magick(ShellQuote(psd + (layer ? "[1]" : "[0]")) + " -depth 8 rgba:-").out);
}

PixelBytes PsdToolsShows(const std::string& psd, bool layer) {
  const interop::Output run = interop::RunCommand(
      std::string(interop::kPython) + " " + ShellQuote(std::string(KVL_INTEROP_DIR) + "/psd_tools_rgba.py") +
      " " + ShellQuote(psd) + (layer ? " layer" : " merged"));
  return run.status == 0 ? interop::FromHex(run.out.substr(0, run.out.find('\n'))) : PixelBytes{};
}

TEST(PSDColourModesInterop, PsdExportShowsWhatImageMagickAndPsdToolsShow) {
  if (!interop::Executable(interop::kConvert)) GTEST_SKIP() << "ImageMagick's convert is not installed";
  if (interop::RunCommand(std::string(interop::kPython) + " -c 'import psd_tools' 2>&1").status != 0)
    GTEST_SKIP() << "psd-tools (Debian package python3-psd-tools) is not installed";
  kvltest::TempFolder dir{"kvl-modes"};
  WriteSources(dir);
  const std::string src = ShellQuote(dir.File("src.ppm"));
  const std::string withAlpha =
      src + " " + ShellQuote(dir.File("alpha.pgm")) + " -alpha off -compose CopyOpacity -composite";
  // Neither psd-tools nor ImageMagick shows an indexed layer (psd-tools fails
  // on it, ImageMagick on the whole file): ImageMagick writes the layer with
  // the merged image's pixels, which psd-tools does show.
  enum class Oracle { kMagick, kPsdTools, kPsdToolsMerged };
  struct Case {
    std::string name, makeFrom;
    Oracle merged, layer;
  };
  const Case cases[] = {
      {"grey", src + " -colorspace Gray", Oracle::kMagick, Oracle::kMagick},
      {"grey and alpha", withAlpha + " -colorspace Gray", Oracle::kPsdTools, Oracle::kMagick},
      {"CMYK", src + " -colorspace CMYK", Oracle::kMagick, Oracle::kMagick},
      {"CMYK and alpha", withAlpha + " -colorspace CMYK", Oracle::kMagick, Oracle::kMagick},
      {"indexed", src + " -type Palette -colors 9", Oracle::kPsdTools, Oracle::kPsdToolsMerged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string psd = dir.File("mode.psd");
    const interop::Output made = Magick(c.makeFrom + " -compress RLE " + ShellQuote(psd));
    ASSERT_EQ(made.status, 0) << made.out;
    for (bool layer : {false, true}) {
      SCOPED_TRACE(layer ? "first layer" : "merged image");
      HostRun run;
      const PixelBytes ours = PsdExport(psd, dir.File("out.png"), layer, run);
      ASSERT_EQ(ours.size(), std::size_t{4} * kWidth * kHeight) << run.err;
      const Oracle oracle = layer ? c.layer : c.merged;
      EXPECT_EQ(ours, oracle == Oracle::kMagick     ? MagickShows(psd, layer)
                      : oracle == Oracle::kPsdTools ? PsdToolsShows(psd, layer)
                                                    : PsdToolsShows(psd, false));
    }
  }
}

}  // namespace
