// kvlhost end to end: the OBJ and host mesh recipes, the host mesh options
// (--mesh, --save-mesh), and how a recipe reports a failed command.
#include <gtest/gtest.h>

#include <string>

#include "host/HostRun.h"
#include "support/MeshMeasures.h"
#include "support/TestFiles.h"

namespace {

// Runs the kvlhost program on small OBJ fixtures and checks three things: the exit status, the
// printed text and the files left on disk. A test builds a command line with shell-quoted paths,
// hands it to RunHost, and reads the results back from the returned HostRun and from a temporary
// folder. Where later checks read an output file, the exit status is asserted first, so a failed
// run stops the test with kvlhost's own message. The expected texts are exact, so they depend on
// the vertex numbers, group order and number formats of the fixtures.
const std::string kFixtures = std::string(KVL_FIXTURES) + "/host/";
// Seven vertices and three faces: 1 2 5 4 in group arm/left, 2 3 6 5 in arm_left and 4 5 7 in the
// group named with two dots. Smoothing group 1 holds the first face and smoothing group 2 the
// other two. Nearly all expected numbers below follow from this layout, so a change to the fixture
// changes them too.
const std::string kParts = kFixtures + "parts.obj";
// Must keep a different vertex count from parts.obj: the mismatch cases of the failed command test
// depend on it.
const std::string kPartsMore = kFixtures + "parts-more.obj";

using kvltest::ReadText;
using kvltest::ShellQuote;

// A plain substring test, so an empty part matches any text. Many expected parts begin or end with
// a newline to tie them to whole lines; without it "v 4 2 0" would also match inside "v 4 2 0.5".
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(KvlhostRecipes, InfoListsCountsGroupsAndSmoothingGroups) {
  const HostRun run = RunHost("info " + ShellQuote(kParts));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // A vertex span is the highest vertex number a group uses minus the lowest, plus one, not the
  // number of vertices used. The third group uses 4, 5 and 7, which gives 7 - 4 + 1 = 4 although
  // it has only three corners.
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
  // The slash in arm/left becomes an underscore, which collides with the real arm_left, so the
  // second file gets the suffix -2. The dots of the third name become underscores too, so it
  // cannot mean the parent folder. The g line inside the file keeps the original name. Vertices
  // are renumbered from the group's lowest: face 2 3 6 5 less 1 is 1 2 5 4, and 4 5 7 less 3 is 1
  // 2 4.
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
  // A default-constructed directory_iterator is the end, so this counts the folder's entries. It
  // catches extra files, which the loop above would not notice.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")),
                          std::filesystem::directory_iterator()),
            3);

  const HostRun smooth =
      RunHost("split-groups " + ShellQuote(kParts) + " " + ShellQuote(dir.File("s")) + " --smooth");
  ASSERT_EQ(smooth.exitStatus, 0) << smooth.err;
  EXPECT_TRUE(Contains(ReadText(dir.File("s/smooth-1.obj")), "#Face Count 1\n"));
  // Smoothing group 2 starts at vertex 2, so both of its faces drop by 1: 2 3 6 5 becomes 1 2 5 4,
  // and 4 5 7 becomes 3 4 6.
  EXPECT_TRUE(Contains(ReadText(dir.File("s/smooth-2.obj")), "g 2\nf 1 2 5 4\nf 3 4 6\n"));
}

// Nothing to split is said, with exit 1 and no folder made.
TEST(KvlhostRecipes, SplitGroupsRefusesAModelWithNothingToSplit) {
  kvltest::TempFolder dir{"kvl-recipes"};
  // The second model has a smoothing group but no face, and the expected message is still the one
  // about faces: that check wins over the one for smoothing groups.
  const struct {
    const char* what;
    const char* model;
    const char* option;
    const char* said;
  } cases[] = {
      {"no faces", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "", "has no faces, so no group to write"},
      {"no faces, --smooth", "v 0 0 0\ns 1\n", " --smooth", "has no faces, so no group to write"},
      {"no smoothing groups", "v 0 0 0\nv 1 0 0\nv 0 1 0\ns off\nf 1 2 3\n", " --smooth",
       "has no smoothing groups"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string model = dir.Create("model.obj", c.model);
    // The same output path serves every case, so the check that it does not exist also depends on
    // the earlier cases having made nothing.
    const std::string out = dir.File("out");
    const HostRun run = RunHost("split-groups " + ShellQuote(model) + " " + ShellQuote(out) + c.option);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    EXPECT_TRUE(Contains(run.err, "nothing written")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(KvlhostRecipes, ScaleSwapAndMirrorRewriteFiles) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string scaled = dir.File("scaled.obj");
  const HostRun scale = RunHost("scale " + ShellQuote(kParts) + " " + ShellQuote(scaled) + " 2");
  ASSERT_EQ(scale.exitStatus, 0) << scale.err;
  // The last two vertices, 2 1 0 and 1 2 0, doubled. The group line right after them shows that
  // the text following the vertices is still in place.
  EXPECT_TRUE(Contains(ReadText(scaled), "\nv 4 2 0\nv 2 4 0\ng arm/left\n"));

  // The copy gets the positions of the scaled file, nothing else changes.
  const std::string copy = dir.File("copy.obj");
  // swap-verts writes into its second file, so the test gives it a copy and keeps the shared
  // fixture unchanged.
  std::filesystem::copy_file(kParts, copy);
  const HostRun swap = RunHost("swap-verts " + ShellQuote(scaled) + " " + ShellQuote(copy));
  ASSERT_EQ(swap.exitStatus, 0) << swap.err;
  const std::string swapped = ReadText(copy);
  EXPECT_TRUE(Contains(swapped, "\nv 4 2 0\nv 2 4 0\ng arm/left\ns 1\nf 1 2 5 4\n")) << swapped;

  const std::string mirrored = dir.File("mirrored.obj");
  const HostRun mirror = RunHost("mirror " + ShellQuote(kParts) + " " + ShellQuote(mirrored));
  ASSERT_EQ(mirror.exitStatus, 0) << mirror.err;
  const std::string text = ReadText(mirrored);
  // Negating a zero x gives negative zero, which prints with its sign. Mirrored files also use
  // five decimals and a trailing space, unlike the scaled ones.
  EXPECT_TRUE(Contains(text, "v -0.00000 0.00000 0.00000 \nv -1.00000 0.00000 0.00000 \n")) << text;
  // The corners 1 2 5 4 come out reversed as 4 5 2 1, because a reflection alone would turn the
  // face around.
  EXPECT_TRUE(Contains(text, "v -1.00000 2.00000 0.00000 \ng arm/left\nf 4 5 2 1\n")) << text;
}

// The mirror image faces the way the model did: the same signed volume and
// the same faces whose normals agree with their winding, and mirrored twice
// it is the model again.
TEST(KvlhostRecipes, MirrorWritesTheMirrorImageNotAnInsideOutModel) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string cube = kFixtures + "cube-normals.obj";
  const std::string once = dir.File("once.obj"), twice = dir.File("twice.obj");
  ASSERT_EQ(RunHost("mirror " + ShellQuote(cube) + " " + ShellQuote(once)).exitStatus, 0);
  ASSERT_EQ(RunHost("mirror " + ShellQuote(once) + " " + ShellQuote(twice)).exitStatus, 0);
  const kvltest::MeshMeasures in = kvltest::MeasureMesh(cube);
  ASSERT_TRUE(in.read) << in.message;
  // These fixed values for the source keep the comparisons below from passing on empty measures,
  // such as zero faces with normals on both sides.
  EXPECT_NEAR(in.signedVolume, 1.0, 1e-6);
  EXPECT_EQ(in.facesWithNormals, 4u);
  EXPECT_EQ(in.normalsAgreeing, 4u);
  for (const std::string& path : {once, twice}) {
    const kvltest::MeshMeasures out = kvltest::MeasureMesh(path);
    ASSERT_TRUE(out.read) << out.message;
    EXPECT_EQ(out.faces, in.faces);
    // Negating x alone would turn the volume of 1 into -1; reversing the corner order of the faces
    // brings it back to 1.
    EXPECT_NEAR(out.signedVolume, in.signedVolume, 1e-6) << path;
    EXPECT_EQ(out.facesWithNormals, in.facesWithNormals);
    EXPECT_EQ(out.normalsAgreeing, in.normalsAgreeing) << path;
  }
  // Corners move with all their indices; the normal's x changes sign in its
  // printed form only; the scratch export is gone.
  const std::string text = ReadText(once);
  EXPECT_TRUE(Contains(text, "\nvn -0.00000 0.00000 -1.00000 \n")) << text;
  EXPECT_TRUE(Contains(text, "\nvn -1.00000 0.00000 0.00000 \n")) << text;
  EXPECT_TRUE(Contains(text, "\nf 2/1/1 3/3/1 4/2/1 1/1/1\n")) << text;
  EXPECT_TRUE(Contains(text, "\nf 5//3 6//3 2//3 1//3\n")) << text;
  // Only once.obj and twice.obj may be there. The count has to come before plain.obj is written to
  // the same folder.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
      2);
  // Twice is the plain export of the model, byte for byte.
  const std::string plain = dir.File("plain.obj");
  ASSERT_EQ(RunHost("run -", "LoadOBJFile \"" + cube + "\"\nExportOBJGroup \"" + plain + "\" 0\n").exitStatus,
            0);
  EXPECT_EQ(ReadText(twice), ReadText(plain));
}

TEST(KvlhostRecipes, MaskWritesTheValueAsVertexColour) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string out = dir.File("mask.obj");
  const HostRun run =
      RunHost("mask " + ShellQuote(kParts) + " --group 1 --value 128 --save-mesh " + ShellQuote(out));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Group 1 is one quad, so its four corners are four different vertices: 1, 2, 5 and 4.
  EXPECT_EQ(run.out, "mask group 1: 4 corners written\nmasked vertices: 4, creased edges: 0\n");
  const std::string text = ReadText(out);
  // Unmasked neutral grey (0xD4D4D4), masked blended toward the mask blue
  // (0x1E5AE6) by 128 / 255, as the preview draws them.
  const std::string half = " 0.47311 0.591219 0.866805\n";
  // Red as an example: 212 + (30 - 212) * 128 / 255 is about 120.64, and divided by 255 that is
  // 0.47311.
  for (const char* v : {"v 0 0 0", "v 1 0 0", "v 0 1 0", "v 1 1 0"}) {
    EXPECT_TRUE(Contains(text, v + half)) << v << "\n" << text;
  }
  EXPECT_TRUE(Contains(text, "v 2 0 0 0.831373 0.831373 0.831373\n")) << text;
  // Faces take the colour of their least masked corner from the library
  // beside the file, for viewers that show no vertex colours.
  EXPECT_TRUE(Contains(text, "\nmtllib mask.mtl\n")) << text;
  // Only the first face has all its corners masked. The second touches unmasked vertices 3 and 6
  // and the third touches 7, so both stay kvl_unmasked despite sharing masked corners.
  EXPECT_TRUE(Contains(text, "\nusemtl kvl_mask_128\nf 1 2 5 4\nusemtl kvl_unmasked\nf 2 3 6 5\nf 4 5 7\n"))
      << text;
  EXPECT_EQ(ReadText(dir.File("mask.mtl")),
            "# kvlhost mesh materials: unmasked faces, masked faces by mask value, creased edges\n"
            "newmtl kvl_unmasked\nKd 0.831373 0.831373 0.831373\nnewmtl kvl_mask_128\nKd 0.47311 0.591219 "
            "0.866805\n");

  // The default value is 255; --smooth takes a smoothing-group position.
  const HostRun smooth =
      RunHost("mask " + ShellQuote(kParts) + " --group 2 --smooth --save-mesh " + ShellQuote(out));
  ASSERT_EQ(smooth.exitStatus, 0) << smooth.err;
  // The two faces of smoothing group 2 have seven corners but share vertex 5, which leaves six
  // masked vertices.
  EXPECT_TRUE(Contains(smooth.out, "masked vertices: 6, creased edges: 0\n")) << smooth.out;
  // Vertex 7 at the full value 255 is the plain mask blue: 30, 90 and 230 divided by 255.
  EXPECT_TRUE(Contains(ReadText(out), "v 1 2 0 0.117647 0.352941 0.901961\n"));
}

// A material library of the saved mesh's name that kvlhost did not write is
// the user's: the save is refused and both files stay as they were.
TEST(KvlhostRecipes, SaveMeshNeverReplacesSomeoneElsesMaterialLibrary) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string theirs = dir.Create("mesh.mtl", "newmtl skin\nKd 1 0.8 0.6\n");
  const std::string out = dir.File("mesh.obj");
  const HostRun run = RunHost("mask " + ShellQuote(kParts) + " --group 1 --save-mesh " + ShellQuote(out));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Contains(run.err, "is not a kvlhost mesh library")) << run.err;
  EXPECT_EQ(ReadText(theirs), "newmtl skin\nKd 1 0.8 0.6\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  // Its own library from an earlier save is replaced.
  std::filesystem::remove(theirs);
  ASSERT_EQ(RunHost("mask " + ShellQuote(kParts) + " --group 1 --save-mesh " + ShellQuote(out)).exitStatus,
            0);
  // Saves to the same mesh name with another command, so finding kvl_crease in the library proves
  // that the one from the mask run was replaced.
  ASSERT_EQ(RunHost("crease " + ShellQuote(kParts) + " --group 1 --save-mesh " + ShellQuote(out)).exitStatus,
            0);
  EXPECT_TRUE(Contains(ReadText(theirs), "newmtl kvl_crease\n"));
  // A mesh saved under a library's name keeps its library apart.
  const std::string odd = dir.File("odd.MTL");
  ASSERT_EQ(RunHost("mask " + ShellQuote(kParts) + " --group 1 --save-mesh " + ShellQuote(odd)).exitStatus,
            0);
  EXPECT_TRUE(Contains(ReadText(odd), "\nmtllib odd.MTL.mtl\n"));
  EXPECT_TRUE(Contains(ReadText(odd + ".mtl"), "newmtl kvl_mask_255\n"));
}

TEST(KvlhostRecipes, CreaseWritesTheBorderAsLineElements) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string out = dir.File("crease.obj");
  const HostRun run = RunHost("crease " + ShellQuote(kParts) + " --group 1 --save-mesh " + ShellQuote(out));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Of the quad's four edges only 2-5 and 5-4 are shared with faces of other groups. The open
  // edges 1-2 and 4-1 belong to no other face and are not creased.
  EXPECT_EQ(run.out, "crease group 1: 2 crease edges found\nmasked vertices: 0, creased edges: 2\n");
  const std::string text = ReadText(out);
  EXPECT_TRUE(Contains(text, "f 4 5 7\nusemtl kvl_crease\nl 2 5\nl 5 4\n")) << text;
  EXPECT_TRUE(
      Contains(ReadText(dir.File("crease.mtl")), "\nnewmtl kvl_crease\nKd 0.0784314 0.0784314 0.0784314\n"));
}

TEST(KvlhostRecipes, AScriptRunsOnTheMeshOfMeshAndSavesIt) {
  kvltest::TempFolder dir{"kvl-recipes"};
  const std::string out = dir.File("session.obj");
  // SetMesh3DFromOBJGroup counts groups from 1 but groupName counts from 0, so 3 and 2 both mean
  // the last group. The model is freed before the script ends, and the save still has the mask and
  // creases because they live in the host mesh given by --mesh.
  const std::string script =
      "LoadOBJFile \"" + kParts +
      "\"\nSetMesh3DInfo maskValue 255\nSetMesh3DFromOBJGroup mask 3\n"
      "SetMesh3DFromOBJSmoothGroup crease 1\nGetMesh3DInfo groupName 2\nFreeOBJModel\n";
  const HostRun run =
      RunHost("--mesh " + ShellQuote(kParts) + " --save-mesh " + ShellQuote(out) + " run -", script);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The calls that mark the mesh return how much they wrote: 3 corners for the triangle of group
  // 3, and 2 crease edges around the only face of smoothing group 1.
  EXPECT_EQ(run.out,
            "LoadOBJFile -> 3\nSetMesh3DInfo -> 0\nSetMesh3DFromOBJGroup -> 3\n"
            "SetMesh3DFromOBJSmoothGroup -> 2\nGetMesh3DInfo -> 0\n  mem1: \"..\"\n"
            "FreeOBJModel -> 0\nmasked vertices: 3, creased edges: 2\n");
  EXPECT_TRUE(Contains(ReadText(out), "\nl 2 5\nl 5 4\n"));

  const HostRun noMesh = RunHost("--save-mesh " + ShellQuote(out) + " -e Version");
  EXPECT_EQ(noMesh.exitStatus, 1);
  EXPECT_TRUE(Contains(noMesh.err, "--save-mesh needs --mesh")) << noMesh.err;
  // An unreadable --mesh file ends with exit 2, while a recipe that cannot read its own input, as
  // in the next test, ends with 1.
  const HostRun badMesh = RunHost("--mesh " + ShellQuote(dir.File("none.obj")) + " -e Version");
  EXPECT_EQ(badMesh.exitStatus, 2);
  EXPECT_TRUE(Contains(badMesh.err, "OBJ file not found")) << badMesh.err;
}

TEST(KvlhostRecipes, AFailedCommandIsNamedWithItsStatusAndMeaning) {
  kvltest::TempFolder dir{"kvl-recipes"};
  // The numbers asked for are one past the end: parts.obj has three groups and two smoothing
  // groups. The last case names an existing file as the output folder, so the folder cannot be
  // made; its message comes from the recipe itself and names no command.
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
  // The failed scale must not leave an empty or partial output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.obj")));
}

TEST(KvlhostRecipes, AWronglyCalledRecipeShowsItsUsage) {
  // Covers missing arguments, a factor that is not a number, a mask value above 255 and an option
  // that belongs to another recipe: crease takes no --value. The expected exit status is 2,
  // against 1 for a well-formed call whose command fails, and the test creates none of the named
  // files.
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
