// The host mesh drawn after mask and crease (--preview on the recipes and on
// --mesh runs): the masked part in the mask colour blended by the mask
// value, the rest grey, creased edges as dark lines along the projected edge.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// Four unit quads in a row along x, y 0 .. 1, folded into a valley: z falls
// from 2 at x = 0 to 0 at x = 2 and rises again to 2 at x = 4, so both faces
// beside the middle edge come nearer the camera than the edge itself.
// "left" holds the first two quads, "right" the others. From the front at
// 400 x 100 the row spans x 24 .. 376 (88 pixels a quad) and y 6 .. 94; the
// border edge lies at x = 200.
std::string Strip() {
  std::string text;
  for (int i = 0; i <= 4; ++i) {
    const std::string x = std::to_string(i), z = std::to_string(i > 2 ? i - 2 : 2 - i);
    for (const char* y : {" 0 ", " 1 "}) text.append("v ").append(x).append(y).append(z).append("\n");
  }
  text += "g left\nf 1 3 4 2\nf 3 5 6 4\ng right\nf 5 7 8 6\nf 7 9 10 8\n";
  return text;
}

constexpr const char* kView = " --view front --size 400x100";
constexpr int kRowY = 60;

Picture Read(const std::string& path) {
  Picture p;
  EXPECT_TRUE(ReadPicture(path, p)) << path;
  return p;
}

TEST(KvlhostMeshPreview, MaskedHalfCarriesTheMaskTintBlendedByValue) {
  const TempFolder dir{"kvl-mesh-preview"};
  const std::string obj = ShellQuote(dir.Create("strip.obj", Strip()));
  const std::string png = dir.File("mask.png");
  const HostRun run = RunHost("mask " + obj + " --group 1 --preview " + ShellQuote(png) + kView);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "preview written to")) << run.out;
  const Picture p = Read(png);
  ASSERT_EQ(p.width, 400);
  // Every corner of the first two quads is masked; the last quad has none.
  EXPECT_TRUE(IsShadeOf(p, 68, kRowY, kPreviewMask)) << PixelText(p, 68, kRowY);
  EXPECT_TRUE(IsShadeOf(p, 156, kRowY, kPreviewMask)) << PixelText(p, 156, kRowY);
  EXPECT_TRUE(IsShadeOf(p, 332, kRowY, kPreviewNeutral)) << PixelText(p, 332, kRowY);
  // The third quad has masked corners on its left side only: the tint fades.
  const int nearBlue = p.At(210, kRowY)[2] - p.At(210, kRowY)[0];
  const int farBlue = p.At(280, kRowY)[2] - p.At(280, kRowY)[0];
  EXPECT_GT(nearBlue, farBlue + 40) << PixelText(p, 210, kRowY) << " / " << PixelText(p, 280, kRowY);
  EXPECT_GT(farBlue, 5);

  // A mask value of 128 tints the masked quads half way.
  const std::string half = dir.File("half.png");
  ASSERT_EQ(
      RunHost("mask " + obj + " --group 1 --value 128 --preview " + ShellQuote(half) + kView).exitStatus, 0);
  const Picture h = Read(half);
  const std::uint8_t* px = h.At(68, kRowY);
  EXPECT_FALSE(IsShadeOf(h, 68, kRowY, kPreviewMask)) << PixelText(h, 68, kRowY);
  EXPECT_FALSE(IsShadeOf(h, 68, kRowY, kPreviewNeutral)) << PixelText(h, 68, kRowY);
  EXPECT_GT(px[2], px[0]);
}

TEST(KvlhostMeshPreview, CreaseIsADarkLineAlongTheBorderEdge) {
  const TempFolder dir{"kvl-mesh-preview"};
  const std::string obj = ShellQuote(dir.Create("strip.obj", Strip()));
  const std::string png = dir.File("crease.png");
  const HostRun run = RunHost("crease " + obj + " --group 1 --preview " + ShellQuote(png) + kView);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Picture p = Read(png);
  // The edge at x = 2 borders the group; the one at x = 1 lies inside it,
  // the outline of the row borders nothing (its left end is under the
  // legend here).
  for (int y = 20; y <= 90; y += 10) {
    const int darkest = std::min({p.At(199, y)[0], p.At(200, y)[0], p.At(201, y)[0]});
    EXPECT_LE(darkest, 100) << "row " << y << ": " << PixelText(p, 199, y) << " " << PixelText(p, 200, y);
    for (const int x : {112, 190, 210, 288, 374}) {
      EXPECT_TRUE(IsShadeOf(p, x, y, kPreviewNeutral)) << x << "," << y << ": " << PixelText(p, x, y);
    }
  }
  EXPECT_EQ(PixelText(p, 200, 98), "255,255,255");
}

TEST(KvlhostMeshPreview, MeshRunsDrawTheHostMeshAtTheEnd) {
  const TempFolder dir{"kvl-mesh-preview"};
  const std::string objPath = dir.Create("strip.obj", Strip());
  const std::string obj = ShellQuote(objPath);
  const std::string png = dir.File("run.png");
  const HostRun run = RunHost(
      "--mesh " + obj + " --save-mesh " + ShellQuote(dir.File("out.obj")) + " --preview " + ShellQuote(png) +
      " -e " + ShellQuote("LoadOBJFile " + objPath) + " -e " + ShellQuote("SetMesh3DInfo maskValue 255") +
      " -e " + ShellQuote("SetMesh3DFromOBJGroup mask 1"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Picture p = Read(png);
  EXPECT_EQ(p.width, 1024);
  EXPECT_EQ(p.height, 768);
  int masked = 0;
  for (int y = 0; y < p.height; y += 4) {
    for (int x = 0; x < p.width; x += 4) masked += IsShadeOf(p, x, y, kPreviewMask) ? 1 : 0;
  }
  EXPECT_GT(masked, 300);  // of about 3000 samples on the model

  // With --mesh the recipe's --preview waits for the end of the run, with
  // the recipe's view.
  const std::string later = dir.File("later.png");
  const HostRun deferred =
      RunHost("--mesh " + obj + " mask " + obj + " --group 1 --preview " + ShellQuote(later) + kView);
  ASSERT_EQ(deferred.exitStatus, 0) << deferred.err;
  const Picture l = Read(later);
  EXPECT_EQ(l.width, 400);
  EXPECT_TRUE(IsShadeOf(l, 68, kRowY, kPreviewMask)) << PixelText(l, 68, kRowY);

  const HostRun alone = RunHost("--preview " + ShellQuote(dir.File("none.png")) + " -e Version");
  EXPECT_EQ(alone.exitStatus, 1);
  EXPECT_TRUE(Contains(alone.err, "--preview needs --mesh")) << alone.err;

  const std::string blocker = dir.Create("blocker", "a file");
  const HostRun unwritable =
      RunHost("crease " + obj + " --group 1 --preview " + ShellQuote(blocker + "/x.png"));
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_TRUE(Contains(unwritable.err, "cannot write")) << unwritable.err;
  EXPECT_EQ(RunHost("crease " + obj + " --group 1 --size 20").exitStatus, 2);
}

}  // namespace
