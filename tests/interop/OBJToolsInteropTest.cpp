// Every OBJ file kvlhost's recipes write, opened in Blender (both importers),
// assimp and f3d, compared with what the library's own reader finds; and OBJ
// files Blender writes (both exporters), read by kvlhost info with Blender's
// own counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "interop/OBJTools.h"
#include "interop/XvfbRun.h"
#include "obj/OBJModel.h"
#include "support/MeshMeasures.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using kvltest::ShellQuote;

const std::string kFixtures = std::string(KVL_FIXTURES) + "/host/";

#define REQUIRE_TOOL(name)                                                       \
  do {                                                                           \
    if (!interop::HaveTool(name)) GTEST_SKIP() << (name) << " is not installed"; \
  } while (false)

// What the library's reader finds in a file.
struct OurView {
  bool read = false;
  std::uint32_t vertices = 0, faces = 0, corners = 0, lines = 0;
  std::size_t usedVertices = 0;  // by faces and lines
  std::map<std::string, std::size_t> groupFaces;
  double volume = 0;
  double minimum[3] = {}, maximum[3] = {};  // over the vertices that faces and lines use
};

OurView ReadOurs(const std::string& path) {
  OurView view;
  WavefrontOBJ::OBJModel model(true);
  view.read = model.read(path, false);
  if (!view.read) return view;
  view.vertices = model.vertices->count;
  view.faces = model.faces->count;
  for (const auto& [name, faces] : model.groups) view.groupFaces[name] = faces.size();
  view.volume = kvltest::MeasureMesh(path).signedVolume;
  std::set<std::uint32_t> used;
  for (std::uint32_t f = 0; f < model.faces->count; ++f) {
    const WavefrontOBJ::OBJFace& face = (*model.faces)[f];
    view.corners += face.vertexCount;
    used.insert(face.vertexIndex, face.vertexIndex + face.vertexCount);
  }
  // Line elements ("l a b", as the saved host mesh has them) are not in the
  // model; the other readers count them.
  std::istringstream text(kvltest::ReadText(path));
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("l ", 0) != 0) continue;
    ++view.lines;
    std::istringstream ends(line.substr(2));
    for (long v; ends >> v;) used.insert(static_cast<std::uint32_t>(v - 1));
  }
  view.usedVertices = used.size();
  bool first = true;
  for (const std::uint32_t v : used) {
    const WavefrontOBJ::OBJVector& p = (*model.vertices)[v];
    const double xyz[3] = {p.x, p.y, p.z};
    for (int c = 0; c < 3; ++c) {
      view.minimum[c] = first ? xyz[c] : std::min(view.minimum[c], xyz[c]);
      view.maximum[c] = first ? xyz[c] : std::max(view.maximum[c], xyz[c]);
    }
    first = false;
  }
  return view;
}

// One file a recipe wrote, and the file its volume must equal (the input of
// a mirror, the file itself otherwise).
struct Output {
  std::string path;
  std::string sameVolumeAs;
  bool hostMesh = false;  // a --save-mesh output
};

// The outputs of every OBJ recipe on three models: named groups and
// smoothing groups (parts), a closed cube with normals and materials, and
// two closed boxes written with relative indices.
class RecipeOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<kvltest::TempFolder>("kvl-objtools");
    for (const char* name : {"parts", "cube-normals", "relative-boxes"}) {
      const std::string model = kFixtures + name + ".obj";
      const std::string base = folder->File(name);
      Run("split-groups " + ShellQuote(model) + " " + ShellQuote(base + "-groups"));
      Run("split-groups " + ShellQuote(model) + " " + ShellQuote(base + "-smooth") + " --smooth");
      for (const std::string& dir : {base + "-groups", base + "-smooth"}) {
        for (const auto& entry : fs::directory_iterator(dir)) outputs.push_back({entry.path(), entry.path()});
      }
      Run("scale " + ShellQuote(model) + " " + ShellQuote(base + "-scaled.obj") + " 2");
      outputs.push_back({base + "-scaled.obj", base + "-scaled.obj"});
      fs::copy_file(model, base + "-swapped.obj");
      Run("swap-verts " + ShellQuote(base + "-scaled.obj") + " " + ShellQuote(base + "-swapped.obj"));
      outputs.push_back({base + "-swapped.obj", base + "-swapped.obj"});
      swaps.push_back({model, base + "-scaled.obj", base + "-swapped.obj"});
      Run("mirror " + ShellQuote(model) + " " + ShellQuote(base + "-mirrored.obj"));
      outputs.push_back({base + "-mirrored.obj", model});
      Run("mask " + ShellQuote(model) + " --group 1 --save-mesh " + ShellQuote(base + "-mask.obj"));
      outputs.push_back({base + "-mask.obj", base + "-mask.obj", true});
      Run("crease " + ShellQuote(model) + " --group 1 --save-mesh " + ShellQuote(base + "-crease.obj"));
      outputs.push_back({base + "-crease.obj", base + "-crease.obj", true});
    }
  }
  static void TearDownTestSuite() {
    outputs.clear();
    swaps.clear();
    folder.reset();
  }

  static void Run(const std::string& args) {
    const HostRun run = RunHost(args);
    ASSERT_EQ(run.exitStatus, 0) << args << "\n" << run.err;
  }

  struct Swap {
    std::string destination, source, swapped;
  };

  static std::unique_ptr<kvltest::TempFolder> folder;
  static std::vector<Output> outputs;
  static std::vector<Swap> swaps;
};

std::unique_ptr<kvltest::TempFolder> RecipeOutputs::folder;
std::vector<Output> RecipeOutputs::outputs;
std::vector<RecipeOutputs::Swap> RecipeOutputs::swaps;

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-4 * std::max(1.0, std::fabs(b)); }

TEST_F(RecipeOutputs, BlenderImportsEveryOutputWithOurCountsGroupsAndVolume) {
  REQUIRE_TOOL("blender");
  std::vector<std::string> words = {"import"};
  for (const Output& o : outputs) words.push_back(o.path);
  const interop::BlenderRun blender = interop::RunBlender(words);
  ASSERT_TRUE(blender.done) << blender.run.out;
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.path);
    const OurView ours = ReadOurs(o.path);
    ASSERT_TRUE(ours.read);
    const auto found = blender.files.find(o.path);
    ASSERT_NE(found, blender.files.end());
    const interop::BlenderImport& file = found->second;
    // The current importer: one object with every face and the vertices they
    // use (a group's file holds its vertex span, which may have others).
    ASSERT_EQ(file.current.size(), 1u);
    const interop::BlenderObject& object = file.current[0];
    EXPECT_EQ(object.vertices, static_cast<long>(ours.usedVertices));
    EXPECT_EQ(object.polygons, ours.faces);
    EXPECT_TRUE(Near(object.volume, ours.volume)) << object.volume << " against " << ours.volume;
    // A mirror image keeps the volume of what it mirrors.
    EXPECT_TRUE(Near(object.volume, ReadOurs(o.sameVolumeAs).volume)) << object.volume;
    if (o.hostMesh) {
      EXPECT_EQ(object.colourAttributes, 1);
    }
    // The legacy importer, split by group: our groups with their faces. A
    // file whose faces come before any group line is named after the file.
    std::map<std::string, long> expected;
    for (const auto& [name, count] : ours.groupFaces) expected[name] = static_cast<long>(count);
    if (expected.size() == 1 && expected.count("default") == 1) {
      ASSERT_EQ(file.legacyPolygons.size(), 1u);
      EXPECT_EQ(file.legacyPolygons.begin()->second, expected["default"]);
    } else {
      EXPECT_EQ(file.legacyPolygons, expected);
    }
  }
}

// A swap into a file with relative indices keeps its faces: Blender finds
// the destination's polygons on the source's positions.
TEST_F(RecipeOutputs, BlenderSeesTheSameFacesAfterASwap) {
  REQUIRE_TOOL("blender");
  std::vector<std::string> words = {"import"};
  for (const Swap& s : swaps) words.insert(words.end(), {s.destination, s.source, s.swapped});
  const interop::BlenderRun blender = interop::RunBlender(words);
  ASSERT_TRUE(blender.done) << blender.run.out;
  for (const Swap& s : swaps) {
    SCOPED_TRACE(s.swapped);
    const auto& destination = blender.files.at(s.destination).current;
    const auto& source = blender.files.at(s.source).current;
    const auto& swapped = blender.files.at(s.swapped).current;
    ASSERT_EQ(destination.size(), 1u);
    ASSERT_EQ(source.size(), 1u);
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(swapped[0].polys, destination[0].polys);
    EXPECT_EQ(swapped[0].verts, source[0].verts);
  }
}

TEST_F(RecipeOutputs, AssimpReadsEveryOutputWithOurCountsAndBounds) {
  REQUIRE_TOOL("assimp");
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.path);
    const OurView ours = ReadOurs(o.path);
    ASSERT_TRUE(ours.read);
    const interop::AssimpInfo info = interop::RunAssimpInfo(o.path);
    ASSERT_EQ(info.run.status, 0) << info.run.out;
    // assimp gives every corner a vertex of its own and counts a line as a
    // face of two corners.
    EXPECT_EQ(info.faces, ours.faces + ours.lines);
    EXPECT_EQ(info.vertices, ours.corners + 2 * ours.lines);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(Near(info.minimum[c], ours.minimum[c])) << c << ": " << info.minimum[c];
      EXPECT_TRUE(Near(info.maximum[c], ours.maximum[c])) << c << ": " << info.maximum[c];
    }
    // Its meshes are named after our groups (and, for the saved host mesh,
    // after the materials that colour it).
    if (!o.hostMesh) {
      for (const std::string& name : info.meshNames) {
        EXPECT_EQ(ours.groupFaces.count(name), 1u) << name;
      }
    }
  }
}

// Blender's models, written by its two exporters, read with Blender's counts.
TEST(BlenderExports, KvlhostInfoReadsThemWithBlendersCounts) {
  REQUIRE_TOOL("blender");
  const kvltest::TempFolder folder("kvl-blender-export");
  const interop::BlenderRun blender = interop::RunBlender({"export", folder.path()});
  ASSERT_TRUE(blender.done) << blender.run.out;
  for (const std::string exporter : {"current", "legacy"}) {
    SCOPED_TRACE(exporter);
    std::string vertices, faces;
    std::map<std::string, std::size_t> groups;
    std::vector<std::string> smooth;
    for (const std::vector<std::string>& f : blender.facts) {
      if (f.size() < 3 || f[0] != exporter) continue;
      if (f[1] == "vertices") vertices = f[2];
      if (f[1] == "faces") faces = f[2];
      if (f[1] == "group" && f.size() == 4) groups[f[2]] = std::stoul(f[3]);
      if (f[1] == "smooth") smooth.push_back(f[2]);
    }
    ASSERT_FALSE(groups.empty()) << blender.run.out;
    std::sort(smooth.begin(), smooth.end());
    const std::string path = folder.File(exporter + ".obj");
    const HostRun info = RunHost("info " + ShellQuote(path));
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    std::istringstream lines(info.out);
    std::map<std::string, std::string> counts;
    std::set<std::string> names;
    std::vector<std::string> numbers;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(": ");
      if (line.rfind("group ", 0) == 0) {
        const std::size_t open = line.find('"'), close = line.rfind('"');
        names.insert(line.substr(open + 1, close - open - 1));
      } else if (line.rfind("smoothing group ", 0) == 0) {
        numbers.push_back(line.substr(line.rfind(' ') + 1));
      } else if (colon != std::string::npos) {
        counts[line.substr(0, colon)] = line.substr(colon + 2);
      }
    }
    EXPECT_EQ(counts["vertices"], vertices);
    EXPECT_EQ(counts["faces"], faces);
    std::set<std::string> expectedNames;
    for (const auto& g : groups) expectedNames.insert(g.first);
    EXPECT_EQ(names, expectedNames);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, smooth);
    EXPECT_EQ(ReadOurs(path).groupFaces, groups);

    // Mirrored, Blender's model faces as it did: volume and the faces whose
    // normals agree with their winding are kept.
    const std::string mirrored = folder.File(exporter + "-mirrored.obj");
    ASSERT_EQ(RunHost("mirror " + ShellQuote(path) + " " + ShellQuote(mirrored)).exitStatus, 0);
    const kvltest::MeshMeasures in = kvltest::MeasureMesh(path), out = kvltest::MeasureMesh(mirrored);
    ASSERT_TRUE(in.read && out.read) << in.message << out.message;
    EXPECT_GT(in.facesWithNormals, 0u);
    EXPECT_EQ(in.normalsAgreeing, in.facesWithNormals);
    EXPECT_EQ(out.facesWithNormals, in.facesWithNormals);
    EXPECT_EQ(out.normalsAgreeing, in.normalsAgreeing);
    EXPECT_TRUE(Near(out.signedVolume, in.signedVolume))
        << out.signedVolume << " against " << in.signedVolume;
  }
}

// assimp's OBJ exporter, fed our models: kvlhost info and the library's
// reader find the faces, groups, corners and volume assimp reports for them.
TEST(AssimpExports, KvlhostReadsThemWithAssimpsCounts) {
  REQUIRE_TOOL("assimp");
  const kvltest::TempFolder folder("kvl-assimp-export");
  for (const char* name : {"parts", "cube-normals", "relative-boxes"}) {
    SCOPED_TRACE(name);
    const std::string model = kFixtures + name + ".obj";
    const std::string exported = folder.File(std::string(name) + ".obj");
    const kvltest::CommandOutput run =
        kvltest::RunCommand("assimp export " + ShellQuote(model) + " " + ShellQuote(exported) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const interop::AssimpInfo theirs = interop::RunAssimpInfo(model);
    ASSERT_EQ(theirs.run.status, 0) << theirs.run.out;
    const HostRun info = RunHost("info " + ShellQuote(exported));
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_NE(info.out.find("\nfaces: " + std::to_string(theirs.faces) + "\n"), std::string::npos)
        << info.out;
    const OurView ours = ReadOurs(exported);
    ASSERT_TRUE(ours.read);
    EXPECT_EQ(ours.faces, theirs.faces);
    EXPECT_EQ(ours.corners, theirs.vertices);
    std::set<std::string> groups, meshes(theirs.meshNames.begin(), theirs.meshNames.end());
    for (const auto& g : ours.groupFaces) groups.insert(g.first);
    EXPECT_EQ(groups, meshes);
    EXPECT_TRUE(Near(ours.volume, ReadOurs(model).volume)) << ours.volume;
  }
}

// f3d's picture of an OBJ file, seen from the front, right and above, as
// interleaved 8-bit RGB of 400 x 300 pixels; empty when it could not render.
std::string RenderWithF3d(const std::string& obj, const std::string& png) {
  // A start whose X server was lost (XvfbRun.h) is tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const kvltest::CommandOutput render =
        kvltest::RunCommand(interop::XvfbRunPrefix(attempt) + "f3d --output " + ShellQuote(png) +
                            " --resolution 400,300 --camera-azimuth-angle 30 --camera-elevation-angle 30 " +
                            ShellQuote(obj) + " 2>&1");
    if (render.status == 0) {
      return kvltest::RunCommand("/usr/bin/convert " + ShellQuote(png) + " -depth 8 rgb:- 2>/dev/null").out;
    }
    if (!interop::XvfbStartLost(render.out)) break;
  }
  return "";
}

#define REQUIRE_F3D()                                                                         \
  do {                                                                                        \
    REQUIRE_TOOL("f3d");                                                                      \
    REQUIRE_TOOL("xvfb-run");                                                                 \
    if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "/usr/bin/convert is not installed"; \
  } while (false)

constexpr std::size_t kPictureBytes = std::size_t{400} * 300 * 3;

// With the material library beside it, f3d shows the saved host mesh of a
// mask and a crease in the preview's colours: the masked face blue and the
// creased edges dark on a light grey model.
TEST(F3dRender, ShowsTheMaskColourAndTheCreasesOfASavedMesh) {
  REQUIRE_F3D();
  const kvltest::TempFolder folder("kvl-f3d");
  const std::string cube = kFixtures + "cube-normals.obj";
  const std::string mesh = folder.File("mesh.obj");
  // Group 2 is the cube's face at z = 1, which the camera sees from the front.
  const HostRun run = RunHost("--mesh " + ShellQuote(cube) + " --save-mesh " + ShellQuote(mesh) + " run -",
                              "LoadOBJFile \"" + cube +
                                  "\"\nSetMesh3DInfo maskValue 255\nSetMesh3DFromOBJGroup mask 2\n"
                                  "SetMesh3DFromOBJGroup crease 2\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string rgb = RenderWithF3d(mesh, folder.File("mesh.png"));
  ASSERT_EQ(rgb.size(), kPictureBytes);
  int blue = 0, dark = 0, grey = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const int r = static_cast<unsigned char>(rgb[i]);
    const int g = static_cast<unsigned char>(rgb[i + 1]);
    const int b = static_cast<unsigned char>(rgb[i + 2]);
    if (b > 150 && r < 80 && b > g + 60) ++blue;
    // Darker than the background (0.2 grey): the creased edges' lines.
    if (std::max({r, g, b}) < 36) ++dark;
    // Lit light grey, brighter than the dark grey background.
    if (r > 70 && std::abs(r - g) < 8 && std::abs(g - b) < 8) ++grey;
  }
  EXPECT_GT(blue, 5000) << "mask-blue pixels";
  EXPECT_GT(grey, 5000) << "grey pixels";
  EXPECT_GT(dark, 100) << "crease-dark pixels";
}

// An inside-out model renders black in f3d (its normals face away from the
// light); the mirror image is lit like the model.
TEST(F3dRender, AMirrorImageIsLitLikeTheModel) {
  REQUIRE_F3D();
  const kvltest::TempFolder folder("kvl-f3d");
  const std::string cube = kFixtures + "cube-normals.obj";
  const std::string mirrored = folder.File("mirrored.obj");
  ASSERT_EQ(RunHost("mirror " + ShellQuote(cube) + " " + ShellQuote(mirrored)).exitStatus, 0);
  // Pixels darker than the background (0.2 grey): unlit faces.
  const auto dark = [](const std::string& rgb) {
    int count = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(rgb.data() + i);
      if (p[0] < 30 && p[1] < 30 && p[2] < 30) ++count;
    }
    return count;
  };
  const std::string model = RenderWithF3d(cube, folder.File("model.png"));
  const std::string image = RenderWithF3d(mirrored, folder.File("mirrored.png"));
  ASSERT_EQ(model.size(), kPictureBytes);
  ASSERT_EQ(image.size(), kPictureBytes);
  EXPECT_LT(dark(model), 400);
  EXPECT_LT(dark(image), 400);
}

}  // namespace
