// kvlhost end to end: the OBJ and host mesh recipes, the host mesh options
// (--mesh, --save-mesh), and how a recipe reports a failed command.
#include <gtest/gtest.h>

#include <string>

#include "host/HostRun.h"
#include "support/TestFiles.h"

namespace {

const std::string kFixtures = std::string(KVL_FIXTURES) + "/host/";
const std::string kParts = kFixtures + "parts.obj";
const std::string kPartsMore = kFixtures + "parts-more.obj";

using kvltest::ReadText;
using kvltest::ShellQuote;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(KvlhostRecipes, InfoListsCountsGroupsAndSmoothingGroups) {
  const HostRun run = RunHost("info " + ShellQuote(kParts));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "vertices: 7\nfaces: 3\ngroups: 3\nsmoothing groups: 2\n"
            "group 1: \"arm/left\", vertex span 5\n"
            "group 2: \"arm_left\", vertex span 5\n"
            "group 3: \"..\", vertex span 4\n"
            "smoothing group 1: s 1\nsmoothing group 2: s 2\n");
}

TEST(KvlhostRecipes, SplitGroupsNamesEachFileSafelyAfterItsGroup) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const HostRun run = RunHost("split-groups " + ShellQuote(kParts) + " " + ShellQuote(dir.File("out")));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const struct {
    const char* file;
    const char* group;
  } files[] = {
      {"arm_left.obj", "g arm/left\nf 1 2 5 4\n"},
      {"arm_left-2.obj", "g arm_left\nf 1 2 5 4\n"},
      {"__.obj", "g ..\nf 1 2 4\n"},
  };
  for (const auto& f : files) {
    const std::string text = ReadText(dir.File("out/") + f.file);
    EXPECT_TRUE(Contains(text, f.group)) << f.file << ":\n" << text;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")),
                          std::filesystem::directory_iterator()),
            3);

  const HostRun smooth =
      RunHost("split-groups " + ShellQuote(kParts) + " " + ShellQuote(dir.File("s")) + " --smooth");
  ASSERT_EQ(smooth.exitStatus, 0) << smooth.err;
  EXPECT_TRUE(Contains(ReadText(dir.File("s/smooth-1.obj")), "#Face Count 1\n"));
  EXPECT_TRUE(Contains(ReadText(dir.File("s/smooth-2.obj")), "g 2\nf 1 2 5 4\nf 3 4 6\n"));
}

TEST(KvlhostRecipes, ScaleSwapAndMirrorRewriteFiles) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string scaled = dir.File("scaled.obj");
  const HostRun scale = RunHost("scale " + ShellQuote(kParts) + " " + ShellQuote(scaled) + " 2");
  ASSERT_EQ(scale.exitStatus, 0) << scale.err;
  EXPECT_TRUE(Contains(ReadText(scaled), "\nv 4 2 0\nv 2 4 0\ng arm/left\n"));

  // The copy gets the positions of the scaled file, nothing else changes.
  const std::string copy = dir.File("copy.obj");
  std::filesystem::copy_file(kParts, copy);
  const HostRun swap = RunHost("swap-verts " + ShellQuote(scaled) + " " + ShellQuote(copy));
  ASSERT_EQ(swap.exitStatus, 0) << swap.err;
  const std::string swapped = ReadText(copy);
  EXPECT_TRUE(Contains(swapped, "\nv 4 2 0\nv 2 4 0\ng arm/left\ns 1\nf 1 2 5 4\n")) << swapped;

  const std::string mirrored = dir.File("mirrored.obj");
  const HostRun mirror = RunHost("mirror " + ShellQuote(kParts) + " " + ShellQuote(mirrored));
  ASSERT_EQ(mirror.exitStatus, 0) << mirror.err;
  const std::string text = ReadText(mirrored);
  EXPECT_TRUE(Contains(text, "v -0.00000 0.00000 0.00000 \nv -1.00000 0.00000 0.00000 \n")) << text;
  EXPECT_TRUE(Contains(text, "v -1.00000 2.00000 0.00000 \ng arm/left\nf 1 2 5 4\n")) << text;
}

TEST(KvlhostRecipes, MaskWritesTheValueAsVertexColour) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string out = dir.File("mask.obj");
  const HostRun run =
      RunHost("mask " + ShellQuote(kParts) + " --group 1 --value 128 --save-mesh " + ShellQuote(out));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "mask group 1: 4 corners written\nmasked vertices: 4, creased edges: 0\n");
  const std::string text = ReadText(out);
  const std::string half = " 0.501961 0.501961 0.501961\n";
  for (const char* v : {"v 0 0 0", "v 1 0 0", "v 0 1 0", "v 1 1 0"}) {
    EXPECT_TRUE(Contains(text, v + half)) << v << "\n" << text;
  }
  EXPECT_TRUE(Contains(text, "v 2 0 0 0 0 0\n")) << text;
  EXPECT_TRUE(Contains(text, "\nf 1 2 5 4\nf 2 3 6 5\nf 4 5 7\n")) << text;

  // The default value is 255; --smooth takes a smoothing-group position.
  const HostRun smooth =
      RunHost("mask " + ShellQuote(kParts) + " --group 2 --smooth --save-mesh " + ShellQuote(out));
  ASSERT_EQ(smooth.exitStatus, 0) << smooth.err;
  EXPECT_TRUE(Contains(smooth.out, "masked vertices: 6, creased edges: 0\n")) << smooth.out;
  EXPECT_TRUE(Contains(ReadText(out), "v 1 2 0 1 1 1\n"));
}

TEST(KvlhostRecipes, CreaseWritesTheBorderAsLineElements) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string out = dir.File("crease.obj");
  const HostRun run = RunHost("crease " + ShellQuote(kParts) + " --group 1 --save-mesh " + ShellQuote(out));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "crease group 1: 2 crease edges found\nmasked vertices: 0, creased edges: 2\n");
  const std::string text = ReadText(out);
  EXPECT_TRUE(Contains(text, "f 4 5 7\nl 2 5\nl 5 4\n")) << text;
}

TEST(KvlhostRecipes, AScriptRunsOnTheMeshOfMeshAndSavesIt) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string out = dir.File("session.obj");
  const std::string script =
      "LoadOBJFile \"" + kParts +
      "\"\nSetMesh3DInfo maskValue 255\nSetMesh3DFromOBJGroup mask 3\n"
      "SetMesh3DFromOBJSmoothGroup crease 1\nGetMesh3DInfo groupName 2\nFreeOBJModel\n";
  const HostRun run =
      RunHost("--mesh " + ShellQuote(kParts) + " --save-mesh " + ShellQuote(out) + " run -", script);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "LoadOBJFile -> 3\nSetMesh3DInfo -> 0\nSetMesh3DFromOBJGroup -> 3\n"
            "SetMesh3DFromOBJSmoothGroup -> 2\nGetMesh3DInfo -> 0\n  mem1: \"..\"\n"
            "FreeOBJModel -> 0\nmasked vertices: 3, creased edges: 2\n");
  EXPECT_TRUE(Contains(ReadText(out), "\nl 2 5\nl 5 4\n"));

  const HostRun noMesh = RunHost("--save-mesh " + ShellQuote(out) + " -e Version");
  EXPECT_EQ(noMesh.exitStatus, 1);
  EXPECT_TRUE(Contains(noMesh.err, "--save-mesh needs --mesh")) << noMesh.err;
  const HostRun badMesh = RunHost("--mesh " + ShellQuote(dir.File("none.obj")) + " -e Version");
  EXPECT_EQ(badMesh.exitStatus, 2);
  EXPECT_TRUE(Contains(badMesh.err, "OBJ file not found")) << badMesh.err;
}

TEST(KvlhostRecipes, AFailedCommandIsNamedWithItsStatusAndMeaning) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"info " + ShellQuote(dir.File("none.obj")),
       "LoadOBJFile returned -1: the OBJ file could not be read (OBJ file not found: "},
      {"mask " + ShellQuote(kParts) + " --group 4", "SetMesh3DFromOBJGroup returned -1: "},
      {"crease " + ShellQuote(kParts) + " --group 3 --smooth", "SetMesh3DFromOBJSmoothGroup returned -1: "},
      {"--mesh " + ShellQuote(kPartsMore) + " mask " + ShellQuote(kParts) + " --group 1",
       "SetMesh3DFromOBJGroup returned -3: the host mesh and the model have different vertex "
       "counts"},
      {"swap-verts " + ShellQuote(kPartsMore) + " " + ShellQuote(kParts), "SwapVertices returned -1: "},
      {"scale " + ShellQuote(dir.File("none.obj")) + " " + ShellQuote(dir.File("o.obj")) + " 2",
       "ScaleOBJModel returned -1: the input file cannot be read"},
      {"split-groups " + ShellQuote(kParts) + " " + ShellQuote(kParts), "cannot create the folder"},
  };
  for (const auto& c : cases) {
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.exitStatus, 1) << c.args << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << c.args << "\n" << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.obj")));
}

TEST(KvlhostRecipes, AWronglyCalledRecipeShowsItsUsage) {
  const char* cases[] = {
      "info",
      "scale a.obj b.obj two",
      "mask x.obj",
      "mask x.obj --group 1 --value 256",
      "crease x.obj --group 1 --value 3",
      "mirror a.obj",
      "split-groups a.obj",
  };
  for (const char* args : cases) {
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.exitStatus, 2) << args;
    EXPECT_TRUE(Contains(run.err, "usage: kvlhost ")) << args << "\n" << run.err;
  }
}

}  // namespace
