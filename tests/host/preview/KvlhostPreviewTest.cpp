// kvlhost preview end to end: small models of known geometry drawn and read
// back pixel by pixel: colours by group and smoothing group, the six axis
// views and the three-quarter view of a cube, the legend with and without
// its font, and the refusals of bad models and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "host/preview/PreviewColors.h"
#include "host/preview/PreviewPicture.h"
#include "support/TestFiles.h"

namespace {

using kvltest::ShellQuote;
using kvltest::TempFolder;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Two quads side by side facing +z, 4 x 2 units: "left" (wound clockwise
// as seen from the front, smoothing group 1) and "right" (counter-clockwise,
// s off). Drawn from the front at 400 x 200 the pair spans x 24 .. 376 and
// y 12 .. 188.
constexpr const char* kTwoGroups =
    "v -2 -1 0\nv 0 -1 0\nv 0 1 0\nv -2 1 0\nv 2 -1 0\nv 2 1 0\n"
    "g left\ns 1\nf 1 4 3 2\ng right\ns off\nf 2 5 6 3\n";
constexpr int kLeftX = 112, kRightX = 288, kMiddleY = 130;

// A cube of side 2 around the origin, each side its own group; with an
// exponent, corners at +-1eN.
std::string Cube(const std::string& exponent = "") {
  const std::string one = exponent.empty() ? "1" : "1e" + exponent;
  std::string text;
  for (const char* corner : {"---", "+--", "++-", "-+-", "--+", "+-+", "+++", "-++"}) {
    text += "v";
    for (int i = 0; i < 3; ++i) text += std::string(corner[i] == '-' ? " -" : " ") + one;
    text += "\n";
  }
  return text +
         "g px\nf 2 3 7 6\ng nx\nf 1 5 8 4\ng py\nf 4 8 7 3\ng ny\nf 1 2 6 5\n"
         "g pz\nf 5 6 7 8\ng nz\nf 1 4 3 2\n";
}

// Group at 0-based position i (below 8) of the file: the table entry 15 i
// steps further round the table's 40 hues.
std::uint32_t GroupColor(int i) { return TableColor(15 * i % 40); }

Picture Draw(const TempFolder& dir, const std::string& model, const std::string& options,
             std::string* err = nullptr) {
  const std::string obj = dir.Create("model.obj", model);
  const std::string png = dir.File("out.png");
  std::filesystem::remove(png);
  const HostRun run = RunHost("preview " + ShellQuote(obj) + " " + ShellQuote(png) + " " + options);
  EXPECT_EQ(run.exitStatus, 0) << options << ": " << run.err;
  if (err != nullptr) *err = run.err;
  Picture picture;
  EXPECT_TRUE(ReadPicture(png, picture)) << options;
  return picture;
}

TEST(KvlhostPreview, EachGroupsAreaCarriesItsColour) {
  const TempFolder dir{"kvl-preview"};
  const struct {
    const char* options;
    std::uint32_t left, right;
  } cases[] = {
      {"", GroupColor(0), GroupColor(1)},
      {"--color groups --group 2", kPreviewOthers, GroupColor(1)},
      {"--color smooth", TableColor(0), kPreviewNeutral},
      {"--color none", kPreviewNeutral, kPreviewNeutral},
  };
  for (const auto& c : cases) {
    const Picture p = Draw(dir, kTwoGroups, std::string("--view front --size 400x200 ") + c.options);
    ASSERT_EQ(p.width, 400);
    ASSERT_EQ(p.height, 200);
    ASSERT_EQ(p.channels, 3);
    EXPECT_TRUE(IsShadeOf(p, kLeftX, kMiddleY, c.left))
        << c.options << ": " << PixelText(p, kLeftX, kMiddleY);
    EXPECT_TRUE(IsShadeOf(p, kRightX, kMiddleY, c.right))
        << c.options << ": " << PixelText(p, kRightX, kMiddleY);
    // Inside the margin and beyond the quads' edges: background.
    for (const auto& [x, y] :
         {std::pair{10, 100}, std::pair{390, 100}, std::pair{200, 195}, std::pair{30, 5}}) {
      EXPECT_EQ(PixelText(p, x, y), "255,255,255") << c.options << " at " << x << "," << y;
    }
    EXPECT_NE(PixelText(p, 30, 20), "255,255,255") << "the quads begin inside the margin";
  }
  // Both windings shade alike: the same grey on both quads.
  const Picture none = Draw(dir, kTwoGroups, "--view front --size 400x200 --color none");
  EXPECT_EQ(PixelText(none, kLeftX, kMiddleY), PixelText(none, kRightX, kMiddleY));
}

// Hue in degrees of the pixel's colour.
double Hue(const Picture& p, int x, int y) {
  const double r = p.At(x, y)[0], g = p.At(x, y)[1], b = p.At(x, y)[2];
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  if (d == 0) return 0;
  const double h = hi == r ? (g - b) / d : hi == g ? 2 + (b - r) / d : 4 + (r - g) / d;
  return h < 0 ? h * 60 + 360 : h * 60;
}

TEST(KvlhostPreview, SixteenGroupsGetClearlyDifferentHues) {
  // A 4 x 4 grid of unit quads, one group each, framed in the middle of an
  // 800 x 400 picture: the legend keeps left of it.
  std::string model;
  for (int y = 0; y <= 4; ++y) {
    for (int x = 0; x <= 4; ++x) model += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  }
  for (int q = 0; q < 16; ++q) {
    const int c = q % 4, r = q / 4, v = r * 5 + c + 1;
    model += "g part" + std::to_string(q) + "\nf " + std::to_string(v) + " " + std::to_string(v + 1) + " " +
             std::to_string(v + 6) + " " + std::to_string(v + 5) + "\n";
  }
  const TempFolder dir{"kvl-preview"};
  const Picture p = Draw(dir, model, "--view front --size 800x400");
  std::vector<double> hues;
  hues.reserve(16);
  for (int q = 0; q < 16; ++q) hues.push_back(Hue(p, 268 + 88 * (q % 4), 332 - 88 * (q / 4)));
  for (int a = 0; a < 16; ++a) {
    for (int b = a + 1; b < 16; ++b) {
      const double d = std::fabs(hues[a] - hues[b]);
      EXPECT_GE(std::min(d, 360 - d), 15.0) << "groups " << a + 1 << " and " << b + 1;
    }
  }
}

TEST(KvlhostPreview, TransparentBackgroundKeepsTheModelOpaque) {
  const TempFolder dir{"kvl-preview"};
  const Picture p = Draw(dir, kTwoGroups, "--view front --size 400x200 --background transparent");
  ASSERT_EQ(p.channels, 4);
  EXPECT_EQ(p.At(390, 100)[3], 0);
  EXPECT_EQ(p.At(kLeftX, kMiddleY)[3], 255);
  EXPECT_TRUE(IsShadeOf(p, kLeftX, kMiddleY, GroupColor(0))) << PixelText(p, kLeftX, kMiddleY);
}

TEST(KvlhostPreview, SizeGivesWidthAndHeightOrASquareAndDefaultsTo1024By768) {
  const TempFolder dir{"kvl-preview"};
  const struct {
    const char* options;
    int width, height;
  } cases[] = {{"", 1024, 768}, {"--size 64", 64, 64}, {"--size 300x20", 300, 20}, {"--size 1x1", 1, 1}};
  for (const auto& c : cases) {
    const Picture p = Draw(dir, Cube(), c.options);
    EXPECT_EQ(p.width, c.width) << c.options;
    EXPECT_EQ(p.height, c.height) << c.options;
  }
}

TEST(KvlhostPreview, CubeShowsTheSideEachViewFaces) {
  const TempFolder dir{"kvl-preview"};
  // Groups in the file: px nx py ny pz nz. Each -z side is written after
  // its +z one, so a missing depth test would show the far side.
  const struct {
    const char* view;
    int x, y, group;
  } cases[] = {
      {"front", 150, 150, 4},
      {"back", 150, 150, 5},
      {"left", 150, 150, 1},
      {"right", 150, 150, 0},
      {"top", 150, 150, 2},
      {"bottom", 150, 150, 3},
      // Three-quarter view from the front, right and above: the top over
      // the near corner, the front below left, the right side below right.
      {"iso", 150, 100, 2},
      {"iso", 110, 185, 4},
      {"iso", 190, 185, 0},
  };
  for (const auto& c : cases) {
    const Picture p = Draw(dir, Cube(), std::string("--size 300 --view ") + c.view);
    EXPECT_TRUE(IsShadeOf(p, c.x, c.y, GroupColor(c.group)))
        << c.view << " at " << c.x << "," << c.y << ": " << PixelText(p, c.x, c.y);
  }
}

TEST(KvlhostPreview, SilhouetteEdgesAreSmoothed) {
  const TempFolder dir{"kvl-preview"};
  const Picture p = Draw(dir, Cube(), "--size 300 --view iso");
  // Along a row through the top side, whose outline is slanted on both
  // ends, the outline pixels mix the face's colour with the background (the
  // legend keeps to the first 80 columns).
  int mixed = 0;
  for (int x = 80; x < p.width; ++x) {
    if (PixelText(p, x, 40) != "255,255,255" && !IsShadeOf(p, x, 40, GroupColor(2))) ++mixed;
  }
  EXPECT_GE(mixed, 2);
  EXPECT_LE(mixed, 6);
}

TEST(KvlhostPreview, HugeCoordinatesFrameAsSmallOnesDo) {
  const TempFolder dir{"kvl-preview"};
  const Picture p = Draw(dir, Cube("38"), "--size 300 --view front");  // corners at +-1e38
  EXPECT_TRUE(IsShadeOf(p, 150, 150, GroupColor(4))) << PixelText(p, 150, 150);
  EXPECT_EQ(PixelText(p, 5, 150), "255,255,255");
}

// Sets an environment variable for one test; kvlhost inherits it.
struct ScopedEnv {
  explicit ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }
  const char* name_;
};

// Pixels of the top-left corner, where the legend goes, that are not white.
int InkInCorner(const Picture& p) {
  int ink = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) ink += PixelText(p, x, y) != "255,255,255" ? 1 : 0;
  }
  return ink;
}

bool CornerHas(const Picture& p, std::uint32_t rgb) {
  const std::string text =
      std::to_string(rgb >> 16) + "," + std::to_string((rgb >> 8) & 0xFF) + "," + std::to_string(rgb & 0xFF);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (PixelText(p, x, y) == text) return true;
    }
  }
  return false;
}

TEST(KvlhostPreview, LegendNamesTheColoursAndIsLeftOutWithoutItsFont) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    GTEST_SKIP() << "fonts-dejavu-core (DejaVuSans.ttf) is not installed";
  }
  const TempFolder dir{"kvl-preview"};
  // At 400 x 400 the quads leave the top 100 rows free.
  const Picture with = Draw(dir, kTwoGroups, "--view front --size 400x400");
  // The swatches carry the groups' colours unshaded.
  EXPECT_TRUE(CornerHas(with, GroupColor(0)));
  EXPECT_TRUE(CornerHas(with, GroupColor(1)));
  EXPECT_GT(InkInCorner(with), 200);

  const ScopedEnv font("KVLHOST_PREVIEW_FONT", dir.File("no-such-font.ttf"));
  std::string err;
  const Picture without = Draw(dir, kTwoGroups, "--view front --size 400x400", &err);
  EXPECT_TRUE(Contains(err, "no legend")) << err;
  EXPECT_TRUE(Contains(err, "no-such-font.ttf")) << err;
  EXPECT_EQ(InkInCorner(without), 0);
  EXPECT_EQ(PixelText(without, kLeftX, 200), PixelText(with, kLeftX, 200));
}

TEST(KvlhostPreview, ModelsThatCannotBeDrawnFailWithoutTouchingTheOutput) {
  const TempFolder dir{"kvl-preview"};
  const std::string blocker = dir.Create("blocker", "a file, not a folder");
  const struct {
    const char* model;
    const char* options;
    const char* message;
  } cases[] = {
      {"", "", "no vertices"},
      {"# nothing\n", "", "no vertices"},
      {"v 0 0 0\nv 1 1 1\nv 1 0 1\n", "", "no faces"},
      {"v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "", "one point"},
      {"v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", "", "one line"},
      {kTwoGroups, "--view top", "edge-on"},
      {"v nan 0 0\nv 1 0 0\nv 0 1 1\nf 1 2 3\n", "", "vertex 1"},
      {"v 0 0 0\nv 1e39 0 0\nv 0 1 1\nf 1 2 3\n", "", "vertex 2"},
      {kTwoGroups, "--group 3", "no group 3"},
  };
  for (const auto& c : cases) {
    const std::string obj = dir.Create("bad.obj", c.model);
    const std::string png = dir.Create("out.png", "old");
    const HostRun run = RunHost("preview " + ShellQuote(obj) + " " + ShellQuote(png) + " " + c.options);
    EXPECT_EQ(run.exitStatus, 1) << c.message;
    EXPECT_TRUE(Contains(run.err, c.message)) << c.message << ": " << run.err;
    EXPECT_EQ(kvltest::ReadText(png), "old") << c.message;
  }
  const HostRun unwritable = RunHost("preview " + ShellQuote(dir.Create("ok.obj", kTwoGroups)) + " " +
                                     ShellQuote(blocker + "/out.png"));
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_TRUE(Contains(unwritable.err, "cannot write")) << unwritable.err;
  const HostRun missing =
      RunHost("preview " + ShellQuote(dir.File("missing.obj")) + " " + ShellQuote(dir.File("m.png")));
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("m.png")));
}

TEST(KvlhostPreview, BadArgumentsPrintUsage) {
  const TempFolder dir{"kvl-preview"};
  const std::string obj = ShellQuote(dir.Create("ok.obj", kTwoGroups));
  const std::string png = ShellQuote(dir.File("out.png"));
  for (const char* args : {"--size 0", "--size 16385", "--size 10x0", "--size 10x", "--size x10", "--size -5",
                           "--size 12.5", "--view sideways", "--color rainbow", "--background black",
                           "--group 0", "--group 1 --color smooth", "--size", "--frobnicate"}) {
    std::string line = "preview " + obj;
    line.append(" ").append(png).append(" ").append(args);
    const HostRun run = RunHost(line);
    EXPECT_EQ(run.exitStatus, 2) << args;
    EXPECT_TRUE(Contains(run.err, "usage: kvlhost preview")) << args << ": " << run.err;
  }
  EXPECT_EQ(RunHost("preview " + obj).exitStatus, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
}

}  // namespace
