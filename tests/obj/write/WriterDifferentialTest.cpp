// The model writer against its straightforward reference (OracleWriter.cpp):
// on random models and on a read grid every written file must match byte for
// byte, every return value too, failures included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/write/OBJSliceWriter.h"
#include "system/SysReplaceFile.h"
#include "tests/obj/DifferentialSupport.h"
#include "tests/obj/write/OracleWriter.h"

using WavefrontOBJ::kOBJMaxFaceVertices;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJMaterial;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJSliceTestSeam;
using WavefrontOBJ::OBJVector;
using namespace difftest;

namespace {

// The place of the group name at index i, for an insertion.
std::vector<std::string>::iterator NameAt(OBJModel& model, std::size_t i) {
  return model.groupNames.begin() + static_cast<std::ptrdiff_t>(i);
}

OBJVector AnyVector(Random& r) { return OBJVector{AnyFloat(r), AnyFloat(r), AnyFloat(r), 1.0f}; }

// A model with every corner form, materials in and out of range, faces in
// several groups or none, group lists out of order and with repeats, and a
// handful of smoothing groups.
std::unique_ptr<OBJModel> RandomModel(Random& r) {
  auto model = std::make_unique<OBJModel>(OneIn(r, 2));
  const std::uint32_t vertexCount = static_cast<std::uint32_t>(1 + Below(r, 300));
  for (std::uint32_t i = 0; i < vertexCount; ++i) model->vertices->push_back(AnyVector(r));
  const std::uint32_t textureCount = static_cast<std::uint32_t>(Below(r, 3) == 0 ? 0 : 1 + Below(r, 200));
  for (std::uint32_t i = 0; i < textureCount; ++i) model->textureCoords->push_back(AnyVector(r));
  const std::uint32_t normalCount = static_cast<std::uint32_t>(Below(r, 3) == 0 ? 0 : 1 + Below(r, 200));
  for (std::uint32_t i = 0; i < normalCount; ++i) model->normals->push_back(AnyVector(r));
  const std::size_t materialCount = Below(r, 4);
  for (std::size_t m = 0; m < materialCount; ++m) {
    OBJMaterial material;
    material.name = "mat" + std::to_string(m) + (OneIn(r, 4) ? " with blank" : "");
    model->materials.push_back(material);
    model->materialFaces.emplace_back();
  }
  const std::vector<std::string> names = {"default", "body", "arm_L", "g with blanks", "7", ""};
  const std::uint32_t faceCount = static_cast<std::uint32_t>(Below(r, 400));
  std::vector<std::uint32_t> lateFaces;
  for (std::uint32_t f = 0; f < faceCount; ++f) {
    OBJFace face;
    face.vertexCount =
        static_cast<std::uint32_t>(OneIn(r, 40) ? Below(r, kOBJMaxFaceVertices + 1) : Below(r, 6));
    face.hasTexture = textureCount > 0 && OneIn(r, 2);
    face.hasNormal = normalCount > 0 && OneIn(r, 2);
    for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
      face.vertexIndex[c] = static_cast<std::uint32_t>(Below(r, vertexCount));
      face.textureIndex[c] = static_cast<std::uint32_t>(Below(r, std::max(textureCount, 1u)));
      face.normalIndex[c] = static_cast<std::uint32_t>(Below(r, std::max(normalCount, 1u)));
    }
    face.smoothingGroup = static_cast<std::uint32_t>(Below(r, 4));
    face.materialIndex = static_cast<std::int32_t>(Below(r, materialCount + 2)) - 1;
    model->addFace(face);
    if (OneIn(r, 8)) {
      lateFaces.push_back(f);  // filed later: its groups list it out of order
    } else {
      for (std::size_t g = 0; g < names.size(); ++g) {
        if (OneIn(r, 3)) model->addFaceToGroup(names[Below(r, names.size())], f);
      }
    }
  }
  std::shuffle(lateFaces.begin(), lateFaces.end(), r);
  for (const std::uint32_t f : lateFaces) {
    model->addFaceToGroup(names[Below(r, names.size())], f);
    if (OneIn(r, 4)) model->addFaceToGroup(names[Below(r, names.size())], f);
  }
  // Group names without faces, or without any list, anywhere in the order.
  if (OneIn(r, 4)) {
    model->groupNames.insert(NameAt(*model, Below(r, model->groupNames.size() + 1)), "no list");
  }
  if (OneIn(r, 4)) {
    model->groups.emplace("empty list", WavefrontOBJ::OBJElementList());
    model->groupNames.insert(NameAt(*model, Below(r, model->groupNames.size() + 1)), "empty list");
  }
  return model;
}

// Thousands of small groups, so that the walk over the group map runs long
// stretches in every part: mostly one face a group, but also faces in two or
// three groups, names listed twice, lists out of order or with an index past
// the faces, a name without a list and a list without a name.
std::unique_ptr<OBJModel> ManyGroupsModel(Random& r) {
  auto model = std::make_unique<OBJModel>(true);
  for (std::uint32_t v = 0; v < 40; ++v) model->vertices->push_back(AnyVector(r));
  const std::uint32_t faceCount = 5000;
  for (std::uint32_t f = 0; f < faceCount; ++f) {
    OBJFace face;
    for (std::uint32_t c = 0; c < 3; ++c)
      face.addVertex(static_cast<std::uint32_t>(Below(r, 40)), 0, 0, false, false);
    model->addFace(face);
  }
  for (std::uint32_t f = 0; f < faceCount; ++f) {
    if (OneIn(r, 50)) continue;  // in no group
    model->addFaceToGroup("g" + std::to_string(Below(r, 3000)), f);
    if (OneIn(r, 10)) model->addFaceToGroup("g" + std::to_string(Below(r, 3000)), f);
    if (OneIn(r, 40)) model->addFaceToGroup("default", f);
  }
  for (int i = 0; i < 30; ++i) {
    model->addFaceToGroup("g" + std::to_string(Below(r, 3000)),
                          static_cast<std::uint32_t>(Below(r, faceCount)));
  }
  model->addFaceToGroup("g7", faceCount + 3);
  model->groupNames.insert(model->groupNames.begin() + 1000, model->groupNames[2000]);
  model->groupNames.insert(model->groupNames.begin() + 500, "no list");
  // A name listed again just after a quarter of the names, where a part of
  // four starts: that part may meet it before the part holding its first
  // position does.
  const std::size_t quarter = model->groupNames.size() / 4;
  model->groupNames.insert(NameAt(*model, quarter + 2), model->groupNames[quarter - 3]);
  model->groups.emplace("no name", WavefrontOBJ::OBJElementList()).first->second.addFace(11);
  return model;
}

// A grid like the benchmark's, read through the reader: bands, smoothing
// groups with "s off", material switches and v/vt/vn corners.
std::string GridText(int n) {
  std::string text = "mtllib grid.mtl\n";
  char line[256];
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      std::snprintf(line, sizeof line, "v %f %f %f\n", x * 0.37 - 3, y * 0.011, (x * y) % 7 * 1e-3);
      text += line;
    }
  }
  for (int i = 0; i < (n + 1) * (n + 1); ++i) {
    std::snprintf(line, sizeof line, "vt %f %f\nvn 0 %f 1\n", i * 1e-3, i * 2e-4, i * -1e-5);
    text += line;
  }
  const int w = n + 1;
  for (int y = 0; y < n; ++y) {
    if (y % 2 == 0) text += "g band" + std::to_string(y / 2) + "\n";
    text += y % 3 == 2 ? "s off\n" : "s " + std::to_string(1 + y % 3) + "\n";
    text += y % 2 == 0 ? "usemtl red\n" : "usemtl blue\n";
    for (int x = 0; x < n; ++x) {
      const int a = y * w + x + 1, b = a + 1, c = a + w + 1, d = a + w;
      std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c,
                    d, d, d);
      text += line;
    }
  }
  return text;
}

// Runs one write through the library and through the reference into files
// of their own, and expects the same answer and the same bytes.
template <typename Fast, typename Oracle>
void ExpectSameWrite(const kvltest::TempFolder& dir, const std::string& what, Fast&& fast, Oracle&& oracle) {
  const std::string ours = dir.File("ours.obj"), theirs = dir.File("theirs.obj");
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
  const bool a = fast(ours.c_str());
  const bool b = oracle(theirs.c_str());
  ASSERT_EQ(a, b) << what;
  ASSERT_EQ(std::filesystem::exists(ours), a) << what;
  if (a) {
    ASSERT_EQ(ReadAll(ours), ReadAll(theirs)) << what;
  }
}

void ExpectSameWrites(const OBJModel& model, const kvltest::TempFolder& dir) {
  const char* libraries[] = {nullptr, "", "lib.mtl"};
  for (const char* mtl : libraries) {
    for (const bool order : {true, false}) {
      ExpectSameWrite(
          dir, "write order " + std::to_string(order),
          [&](const char* p) { return model.write(p, order, mtl); },
          [&](const char* p) { return objoracle::Write(model, p, order, mtl); });
    }
    for (std::uint32_t g = 0; g <= model.groupNames.size(); ++g) {
      ExpectSameWrite(
          dir, "WriteGroup " + std::to_string(g), [&](const char* p) { return model.WriteGroup(p, g, mtl); },
          [&](const char* p) { return objoracle::WriteGroup(model, p, g, mtl); });
    }
    for (std::uint32_t s = 0; s <= 4; ++s) {
      ExpectSameWrite(
          dir, "WriteSmoothingGroup " + std::to_string(s),
          [&](const char* p) { return model.WriteSmoothingGroup(p, s, mtl); },
          [&](const char* p) { return objoracle::WriteSmoothingGroup(model, p, s, mtl); });
    }
  }
}

// Slices of a few elements on 0 to 3 worker threads: every boundary case of
// the slicing (a group line, a material switch or a group's end at a slice's
// edge) comes up in a small model.
OBJSliceTestSeam AnySlicing(Random& r) {
  OBJSliceTestSeam seam;
  seam.vectorsPerSlice = 1 + Below(r, 9);
  seam.facesPerSlice = 1 + Below(r, 9);
  seam.workers = static_cast<unsigned>(Below(r, 4));
  return seam;
}

class WriterDifferential : public ::testing::Test {
 protected:
  void TearDown() override {
    WavefrontOBJ::OBJ_DisarmSliceTestSeam();
    Sys_ReplaceDisarmTestSeam();
  }
};

TEST_F(WriterDifferential, RandomModelsWriteTheSameBytes) {
  kvltest::TempFolder dir;
  Random r(Seed());
  const int rounds = Rounds(60);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto model = RandomModel(r);
    WavefrontOBJ::OBJ_DisarmSliceTestSeam();
    ExpectSameWrites(*model, dir);
    WavefrontOBJ::OBJ_ArmSliceTestSeam(AnySlicing(r));
    ExpectSameWrites(*model, dir);
    if (HasFatalFailure()) return;
  }
}

TEST_F(WriterDifferential, ReadGridWritesTheSameBytes) {
  kvltest::TempFolder dir;
  WriteAll(dir.File("grid.mtl"), "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  WriteAll(dir.File("grid.obj"), GridText(60));
  OBJModel model(true);
  ASSERT_TRUE(model.read(dir.File("grid.obj"), false)) << model.message;
  ASSERT_GT(model.groupNames.size(), 10u);
  ExpectSameWrites(model, dir);
  // Output larger than the buffer, in small pieces, takes the flushing paths;
  // slices of hundreds of elements on workers pass many of them.
  SysReplaceTestSeam seam;
  seam.bufferSize = 1000;
  Sys_ReplaceArmTestSeam(seam);
  ExpectSameWrites(model, dir);
  Sys_ReplaceDisarmTestSeam();
  WavefrontOBJ::OBJ_ArmSliceTestSeam(OBJSliceTestSeam{300, 170, 3});
  ExpectSameWrites(model, dir);
}

TEST_F(WriterDifferential, ManyGroupsWriteTheSameBytes) {
  kvltest::TempFolder dir;
  Random r(Seed() + 2);
  const auto model = ManyGroupsModel(r);
  // One part, then four: the group table is built on the calling thread
  // alone, then on three workers beside it.
  for (const unsigned workers : {0u, 3u}) {
    WavefrontOBJ::OBJ_ArmSliceTestSeam(OBJSliceTestSeam{4096, 700, workers});
    for (const bool order : {true, false}) {
      ExpectSameWrite(
          dir, "workers " + std::to_string(workers) + ", order " + std::to_string(order),
          [&](const char* p) { return model->write(p, order, nullptr); },
          [&](const char* p) { return objoracle::Write(*model, p, order, nullptr); });
    }
  }
}

// Every failure gives false on both sides and leaves the old file and the
// folder as they were.
TEST_F(WriterDifferential, FailuresAgreeAndLeaveTheTargetAlone) {
  kvltest::TempFolder dir;
  Random r(Seed() + 1);
  auto model = RandomModel(r);
  while (model->groupNames.empty() || model->faces->count == 0) model = RandomModel(r);
  const std::uint32_t smoothing = (*model->faces)[0].smoothingGroup;
  const std::string missing = dir.File("no-such-folder/out.obj");
  EXPECT_FALSE(model->write(missing.c_str(), true, nullptr));
  EXPECT_FALSE(objoracle::Write(*model, missing.c_str(), true, nullptr));
  EXPECT_FALSE(model->WriteGroup(missing.c_str(), 0, nullptr));
  EXPECT_FALSE(model->WriteSmoothingGroup(missing.c_str(), smoothing, nullptr));

  const std::string target = dir.File("kept.obj");
  WriteAll(target, "old contents\n");
  const auto before = Entries(dir.path());
  struct Fault {
    long failWrite;
    bool failClose;
    std::size_t bufferSize;
  };
  const Fault faults[] = {{1, false, 0}, {0, true, 0}, {1, false, 64}, {3, false, 64}};
  for (const Fault& fault : faults) {
    for (const unsigned workers : {0u, 3u}) {
      // A failed write must also stop the workers formatting ahead of it.
      WavefrontOBJ::OBJ_ArmSliceTestSeam(OBJSliceTestSeam{2, 2, workers});
      SCOPED_TRACE("failWrite " + std::to_string(fault.failWrite) + " failClose " +
                   std::to_string(fault.failClose));
      const auto arm = [&] {
        SysReplaceTestSeam seam;
        seam.failWrite = fault.failWrite;
        seam.failClose = fault.failClose;
        seam.bufferSize = fault.bufferSize;
        Sys_ReplaceArmTestSeam(seam);
      };
      const auto calls = {
          std::pair<bool, bool>{(arm(), model->write(target.c_str(), true, "x.mtl")),
                                (arm(), objoracle::Write(*model, target.c_str(), true, "x.mtl"))},
          std::pair<bool, bool>{(arm(), model->write(target.c_str(), false, nullptr)),
                                (arm(), objoracle::Write(*model, target.c_str(), false, nullptr))},
          std::pair<bool, bool>{(arm(), model->WriteGroup(target.c_str(), 0, nullptr)),
                                (arm(), objoracle::WriteGroup(*model, target.c_str(), 0, nullptr))},
          std::pair<bool, bool>{
              (arm(), model->WriteSmoothingGroup(target.c_str(), smoothing, nullptr)),
              (arm(), objoracle::WriteSmoothingGroup(*model, target.c_str(), smoothing, nullptr))}};
      Sys_ReplaceDisarmTestSeam();
      for (const auto& [ours, theirs] : calls) {
        EXPECT_FALSE(ours);
        EXPECT_FALSE(theirs);
      }
      EXPECT_EQ(ReadAll(target), "old contents\n");
      EXPECT_EQ(Entries(dir.path()), before);
    }
  }
}

}  // namespace
