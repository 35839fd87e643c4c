// kvlhost psd-info, psd-export and PSD textures, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
