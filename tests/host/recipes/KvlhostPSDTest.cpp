// kvlhost psd-info, psd-export and PSD textures, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "host/HostRun.h"
#include "support/PSDHandBuilt.h"
#include "support/TestFiles.h"

namespace {

using kvltest::ShellQuote;

// A map (4 x 3 unless said) whose every byte differs.
struct Source {
  ABitMap map;
  explicit Source(int width = 4, int height = 3) {
    map.Allocate(width, height, 32);
    for (int i = 0; i < width * height * 4; ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 23 + 7);
  }
  ~Source() { map.Free(); }
};

std::vector<std::uint8_t> DecodePNG(const std::string& path, int components, int& w, int& h) {
  int n = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, components);
  std::vector<std::uint8_t> out;
  if (pixels != nullptr) out.assign(pixels, pixels + std::int64_t{w} * h * components);
  stbi_image_free(pixels);
  return out;
}

TEST(KvlhostPSD, InfoListsHeaderResourcesAndLayerRecords) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  Source a, b;
  ABitMap* layers[2] = {&a.map, &b.map};
  const std::string path = dir.File("layered.psd");
  ASSERT_EQ(SavePSDMultiLayered(("!:" + path).c_str(), layers, 2, &a.map, nullptr, 0), 0);
  const HostRun run = RunHost("psd-info " + ShellQuote(path));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string& out = run.out;
  EXPECT_NE(out.find("header: 4 x 3 pixels, 3 channels, depth 8, mode 3 (RGB)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  resource 1005 \"Resolution\" 16 bytes\n"), std::string::npos) << out;
  EXPECT_NE(out.find("alpha channel names: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("layers: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  layer 1 \"Background\": top 0 left 0 bottom 3 right 4; channels 0:14 1:14 2:14; "
                     "blend norm; opacity 255; layer number 0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  layer 2 \"KShading (do not edit this laye\": top 0 left 0 bottom 3 right 4; "
                     "channels -1:14 0:14 1:14 2:14; blend hLit"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("merged image: raw\n"), std::string::npos) << out;
}

TEST(KvlhostPSD, RefusedFilesGiveTheReasonAndStatusOne) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  ABitMap deep;
  deep.Allocate(2, 2, 16);
  for (int i = 0; i < 8; ++i) deep.pixels[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(deep.SavePSD(dir.NewFile("deep.psd").c_str(), false, 0), 0);
  deep.Free();
  const std::string text = dir.Create("text.psd", "not a picture at all, just words");
  struct Case {
    std::string args, message;
  };
  for (const Case& c :
       {Case{"psd-info " + ShellQuote(dir.File("deep.psd")), "depth 16"},
        Case{"psd-export " + ShellQuote(dir.File("deep.psd")) + " " + ShellQuote(dir.File("o.png")),
             "depth 16"},
        Case{"psd-info " + ShellQuote(text), "no 8BPS signature"},
        Case{"psd-export " + ShellQuote(dir.File("missing.psd")) + " " + ShellQuote(dir.File("o.png")),
             "not a PSD file"},
        Case{"thumbnail " + ShellQuote(dir.File("deep.psd")) + " " + ShellQuote(dir.File("t.psd")),
             "depth 16"}}) {
    SCOPED_TRACE(c.args);
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.png")));
}

TEST(KvlhostPSD, ExportWritesTheMergedImageOrTheFirstLayerAsPNG) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  Source first, merged;
  for (int i = 0; i < 48; ++i) merged.map.pixels[i] = static_cast<std::uint8_t>(255 - i * 5);
  ABitMap* layers[1] = {&first.map};
  const std::string path = dir.File("layered.psd");
  ASSERT_EQ(SavePSDMultiLayered(("!:" + path).c_str(), layers, 1, &merged.map, nullptr, 0), 0);
  const std::string flat = dir.NewFile("flat.psd");
  ASSERT_EQ(first.map.SavePSD(flat.c_str(), true, 0), 0);
  struct Case {
    std::string file, options;
    const ABitMap* expected;
    bool alpha;
  };
  for (const Case& c : {Case{path, "", &merged.map, false}, Case{path, "--layer", &first.map, false},
                        Case{dir.File("flat.psd"), "--alpha", &first.map, true}}) {
    SCOPED_TRACE(c.file + " " + c.options);
    const std::string png = dir.File("out.png");
    const HostRun run = RunHost("psd-export " + ShellQuote(c.file) + " " + ShellQuote(png) + " " + c.options);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    int w = 0, h = 0;
    const int n = c.alpha ? 4 : 3;
    const std::vector<std::uint8_t> pixels = DecodePNG(png, n, w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    for (int i = 0; i < 12; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(pixels[n * i + k], c.expected->pixels[4 * i + 1 + k]);
      if (c.alpha) {
        EXPECT_EQ(pixels[n * i + 3], c.expected->pixels[4 * static_cast<std::size_t>(i)]);
      }
    }
  }
}

// The PNG goes to a temporary of the library's own making: nothing at a
// name beside the target is opened, followed or left behind.
TEST(KvlhostPSD, ExportWritesNothingThroughANameBesideTheTarget) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  Source source;
  ASSERT_EQ(source.map.SavePSD(dir.NewFile("in.psd").c_str(), false, 0), 0);
  const std::string victim = dir.Create("victim", "not to be touched");
  std::filesystem::create_symlink(victim, dir.File("linked.png.partial"));
  ASSERT_EQ(::mkfifo(dir.File("piped.png.partial").c_str(), 0600), 0);
  for (const std::string png : {"linked.png", "piped.png"}) {
    const HostRun run =
        RunHost("psd-export " + ShellQuote(dir.File("in.psd")) + " " + ShellQuote(dir.File(png)));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    int w = 0, h = 0;
    EXPECT_EQ(DecodePNG(dir.File(png), 3, w, h).size(), 36u) << png;
  }
  EXPECT_EQ(kvltest::ReadText(victim), "not to be touched");
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("piped.png.partial")));
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.psd", "victim", "linked.png.partial",
                                                  "piped.png.partial", "linked.png", "piped.png"}));
}

TEST(KvlhostPSD, PSDTextureIsReadThroughLoadPSD) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  Source source(5, 4);
  ASSERT_EQ(source.map.SavePSD(dir.NewFile("texture.psd").c_str(), false, 0), 0);
  const std::string out = dir.File("thumb.psd");
  const HostRun run = RunHost("thumbnail " + ShellQuote(dir.File("texture.psd")) + " " + ShellQuote(out) +
                              " --width 5 --height 4");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ABitMap back;
  ASSERT_EQ(back.LoadPSD(out.c_str(), false, nullptr), 0);
  ASSERT_EQ(back.width, 5);
  for (int i = 0; i < 20; ++i) {
    for (int k = 1; k < 4; ++k) EXPECT_EQ(back.pixels[4 * i + k], source.map.pixels[4 * i + k]);
  }
  back.Free();
}

// ---- Colour modes, absent alpha, what was written, compressions not read ----

using handpsd::Bytes;
using RGBA = std::vector<std::uint8_t>;  // 4 bytes a pixel, red first

Bytes Ramp(int count, int start, int step) {
  Bytes b;
  for (int i = 0; i < count; ++i) b.push_back(static_cast<std::uint8_t>(start + i * step));
  return b;
}

// The reading of a CMYK sample pair with no colour profile: the file holds
// 255 - ink, and each colour is (255 - ink) x (255 - black ink) / 255.
std::uint8_t FromInk(int stored, int black) {
  return static_cast<std::uint8_t>(std::lround(stored * black / 255.0));
}

std::string WriteFile(const kvltest::TempFolder& dir, const std::string& name, const Bytes& bytes) {
  kvltest::WriteBytes(dir.File(name), bytes);
  return dir.File(name);
}

RGBA ExportRGBA(const std::string& psd, const std::string& png, const std::string& options, HostRun& run) {
  run = RunHost("psd-export " + ShellQuote(psd) + " " + ShellQuote(png) + " --alpha " + options);
  int w = 0, h = 0;
  return run.exitStatus == 0 ? DecodePNG(png, 4, w, h) : RGBA{};
}

struct ModeCase {
  std::string name;
  handpsd::Flat file;
  std::string options;
  RGBA expected;
};

std::vector<ModeCase> ModeCases() {
  const int n = 16;  // 4 x 4 pixels, the smallest thumbnail
  const Bytes grey = Ramp(n, 10, 40), alpha = Ramp(n, 250, -45), c = Ramp(n, 0, 51), m = Ramp(n, 255, -37),
              y = Ramp(n, 90, 29), k = Ramp(n, 255, -50);
  Bytes table;  // reds, greens, blues of 256 entries
  for (int i = 0; i < 256; ++i) table.push_back(static_cast<std::uint8_t>(i * 3));
  for (int i = 0; i < 256; ++i) table.push_back(static_cast<std::uint8_t>(255 - i));
  for (int i = 0; i < 256; ++i) table.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
  RGBA greyOpaque, greyAlpha, indexed, cmyk, cmykAlpha, rgb;
  for (int i = 0; i < n; ++i) {
    greyOpaque.insert(greyOpaque.end(), {grey[i], grey[i], grey[i], 255});
    greyAlpha.insert(greyAlpha.end(), {grey[i], grey[i], grey[i], alpha[i]});
    indexed.insert(indexed.end(), {table[grey[i]], table[256 + grey[i]], table[512 + grey[i]], 255});
    const RGBA fromInk = {FromInk(c[i], k[i]), FromInk(m[i], k[i]), FromInk(y[i], k[i])};
    cmyk.insert(cmyk.end(), {fromInk[0], fromInk[1], fromInk[2], 255});
    cmykAlpha.insert(cmykAlpha.end(), {fromInk[0], fromInk[1], fromInk[2], alpha[i]});
    rgb.insert(rgb.end(), {c[i], m[i], y[i], 255});
  }
  auto flat = [](unsigned mode, std::vector<Bytes> planes, Bytes colours = {}) {
    handpsd::Flat f;
    f.mode = mode;
    f.width = 4;
    f.height = 4;
    f.planes = std::move(planes);
    f.colourData = std::move(colours);
    return f;
  };
  handpsd::Flat greyLayer = flat(1, {grey});
  greyLayer.layerSection = handpsd::OneLayerSection(4, 4, {{0, grey}, {-1, alpha}});
  handpsd::Flat cmykLayer = flat(4, {c, m, y, k});
  cmykLayer.layerSection = handpsd::OneLayerSection(4, 4, {{0, c}, {1, m}, {2, y}, {3, k}});
  return {
      {"grey", flat(1, {grey}), "", greyOpaque},
      {"grey and alpha", flat(1, {grey, alpha}), "", greyAlpha},
      {"duotone stores grey", flat(8, {grey}, Bytes(30, 7)), "", greyOpaque},
      {"indexed", flat(2, {grey}, table), "", indexed},
      {"CMYK", flat(4, {c, m, y, k}), "", cmyk},
      {"CMYK and alpha", flat(4, {c, m, y, k, alpha}), "", cmykAlpha},
      {"RGB without alpha is opaque", flat(3, {c, m, y}), "", rgb},
      {"grey layer with transparency", greyLayer, "--layer", greyAlpha},
      {"CMYK layer without transparency", cmykLayer, "--layer", cmyk},
  };
}

TEST(KvlhostPSD, ExportShowsTheColoursEachModeMeans) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  for (const ModeCase& c : ModeCases()) {
    SCOPED_TRACE(c.name);
    const std::string psd = WriteFile(dir, "mode.psd", handpsd::Build(c.file));
    HostRun run;
    EXPECT_EQ(ExportRGBA(psd, dir.File("out.png"), c.options, run), c.expected) << run.err;
  }
}

// A layer smaller than the image, partly outside it: its pixels inside the
// image shown (opaque without a transparency channel), everything else
// transparent, and a CMYK layer's black taken at the same place as its
// other inks.
TEST(KvlhostPSD, LayersShowOnlyInsideTheirRectangle) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  const Bytes c = {10, 20, 30, 40, 50, 60}, m = {200, 190, 180, 170, 160, 150}, y = {5, 6, 7, 8, 9, 10},
              k = {255, 128, 64, 32, 16, 0};
  for (const bool cmyk : {false, true}) {
    SCOPED_TRACE(cmyk ? "CMYK" : "RGB");
    handpsd::Flat f;
    f.mode = cmyk ? 4 : 3;
    f.width = f.height = 4;
    f.planes.assign(cmyk ? 4 : 3, Bytes(16, 99));
    std::vector<std::pair<int, Bytes>> channels = {{0, c}, {1, m}, {2, y}};
    if (cmyk) channels.emplace_back(3, k);
    // 3 x 2 at (2, -1): the row y = -1 and the column x = 4 fall outside.
    f.layerSection = handpsd::OneLayerSection(3, 2, channels, 0, -1, 2);
    const std::string psd = WriteFile(dir, "small.psd", handpsd::Build(f));
    HostRun run;
    const RGBA shown = ExportRGBA(psd, dir.File("out.png"), "--layer", run);
    RGBA expected(64, 0);
    for (int x = 2; x < 4; ++x) {
      const int i = 3 + (x - 2);  // the layer's second row
      std::uint8_t* p = &expected[4 * static_cast<std::size_t>(x)];
      const RGBA ink =
          cmyk ? RGBA{FromInk(c[i], k[i]), FromInk(m[i], k[i]), FromInk(y[i], k[i])} : RGBA{c[i], m[i], y[i]};
      p[0] = ink[0], p[1] = ink[1], p[2] = ink[2], p[3] = 255;
    }
    EXPECT_EQ(shown, expected) << run.err;
  }
}

TEST(KvlhostPSD, PSDTexturesShowTheSameColours) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  for (const ModeCase& c : ModeCases()) {
    if (!c.options.empty()) continue;
    SCOPED_TRACE(c.name);
    const std::string psd = WriteFile(dir, "mode.psd", handpsd::Build(c.file));
    const std::string out = dir.File("thumb.psd");
    const HostRun run =
        RunHost("thumbnail " + ShellQuote(psd) + " " + ShellQuote(out) + " --width 4 --height 4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ABitMap back;
    ASSERT_EQ(back.LoadPSD(out.c_str(), false, nullptr), 0);
    RGBA shown;
    for (int i = 0; i < 16; ++i)
      shown.insert(shown.end(), back.pixels + 4 * std::int64_t{i} + 1, back.pixels + 4 * std::int64_t{i} + 4);
    back.Free();
    RGBA expected;
    for (int i = 0; i < 16; ++i)
      expected.insert(expected.end(), &c.expected[4 * static_cast<std::size_t>(i)],
                      &c.expected[4 * static_cast<std::size_t>(i) + 3]);
    EXPECT_EQ(shown, expected);
  }
}

TEST(KvlhostPSD, ModesWithoutAnRGBReadingAreRefusedByName) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  struct Case {
    unsigned mode, depth;
    int channels;
    std::string name;
  };
  // A bitmap file has 1-bit samples, which the reader refuses as well: the
  // mode is named all the same.
  for (const Case& c : {Case{9, 8, 3, "Lab (colour mode 9)"}, Case{7, 8, 2, "multichannel (colour mode 7)"},
                        Case{0, 1, 1, "bitmap (colour mode 0)"}, Case{9, 16, 3, "Lab (colour mode 9)"}}) {
    SCOPED_TRACE(c.name + " depth " + std::to_string(c.depth));
    handpsd::Flat f;
    f.mode = c.mode;
    f.depth = c.depth;
    f.planes.assign(static_cast<std::size_t>(c.channels), Bytes{128});
    const std::string psd = WriteFile(dir, "mode.psd", handpsd::Build(f));
    for (const std::string& command :
         {"psd-export " + ShellQuote(psd) + " " + ShellQuote(dir.File("o.png")),
          "thumbnail " + ShellQuote(psd) + " " + ShellQuote(dir.File("t.psd"))}) {
      const HostRun run = RunHost(command);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_NE(run.err.find(c.name), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("o.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.psd")));
  }
}

TEST(KvlhostPSD, ExportSaysWhatItWrote) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  Source background;
  ABitMap* layers[1] = {&background.map};
  const std::string layered = dir.File("layered.psd");
  ASSERT_EQ(SavePSDMultiLayered(("!:" + layered).c_str(), layers, 1, &background.map, nullptr, 0), 0);
  const std::string flat = dir.NewFile("flat.psd");
  ASSERT_EQ(background.map.SavePSD(flat.c_str(), false, 0), 0);

  // The background layer has no transparency channel: it is opaque.
  HostRun run;
  const RGBA layer = ExportRGBA(layered, dir.File("l.png"), "--layer", run);
  ASSERT_EQ(layer.size(), 48u) << run.err;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(layer[4 * i + 3], 255);
  EXPECT_NE(run.out.find("first layer of "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("opaque: the file gives no transparency"), std::string::npos) << run.out;

  const RGBA merged = ExportRGBA(dir.File("flat.psd"), dir.File("m.png"), "--layer", run);
  ASSERT_EQ(merged.size(), 48u) << run.err;
  for (int i = 0; i < 12; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(merged[4 * i + k], background.map.pixels[4 * i + 1 + k]);
    EXPECT_EQ(merged[4 * i + 3], 255);
  }
  EXPECT_NE(run.out.find("merged image (the file has no layer records) of "), std::string::npos) << run.out;
}

TEST(KvlhostPSD, ZipDataIsNamedAndInfoListsWhatItCanRead) {
  kvltest::TempFolder dir{"kvlhost-psd"};
  handpsd::Flat mergedZip;
  mergedZip.planes.assign(3, Bytes{1});
  mergedZip.compression = 2;
  handpsd::Flat layerZip;
  layerZip.planes.assign(3, Bytes{1});
  layerZip.layerSection = handpsd::OneLayerSection(1, 1, {{0, {9, 9}}, {1, {9, 9}}, {2, {9, 9}}}, 3);
  const std::string merged = WriteFile(dir, "merged-zip.psd", handpsd::Build(mergedZip));
  const std::string layer = WriteFile(dir, "layer-zip.psd", handpsd::Build(layerZip));
  const std::string png = ShellQuote(dir.File("o.png"));

  HostRun run = RunHost("psd-export " + ShellQuote(merged) + " " + png);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("the merged image uses ZIP compression, which is not read"), std::string::npos)
      << run.err;
  run = RunHost("psd-info " + ShellQuote(merged));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.out.find("header: 1 x 1 pixels, 3 channels"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("merged image: ZIP (not decoded)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("uses ZIP compression"), std::string::npos) << run.err;

  // The merged image is raw and readable; only the layer is not read.
  run = RunHost("psd-info " + ShellQuote(layer));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("  layer 1 pixels: ZIP with prediction (not decoded), ZIP with prediction (not "
                         "decoded), ZIP with prediction (not decoded)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("merged image: raw\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("first layer: not read: the first layer uses ZIP with prediction compression"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(RunHost("psd-export " + ShellQuote(layer) + " " + png).exitStatus, 0);
  run = RunHost("psd-export " + ShellQuote(layer) + " " + png + " --layer");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("the first layer uses ZIP with prediction compression"), std::string::npos)
      << run.err;
}

}  // namespace
