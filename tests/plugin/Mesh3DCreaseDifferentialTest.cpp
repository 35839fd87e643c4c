// The crease transfers against a plain transfer that walks the model's links
// through its public queries, face by face and edge by edge: random models
// with vertices shared by a few faces and by hundreds (fans, copies of one
// triangle), faces in several groups, lists with repeats. Counts and every
// crease byte must agree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "plugin/Mesh3DUtils.h"
#include "tests/plugin/OBJCommandsTestSupport.h"

namespace {

using kvltest::TestMesh;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;

// Each vertex's faces, asked of the model one position at a time.
using VertexFaces = std::vector<std::vector<std::uint32_t>>;

VertexFaces LinkedFaces(OBJModel& model) {
  VertexFaces lists(model.vertices->count);
  for (std::uint32_t v = 0; v < lists.size(); ++v) {
    const std::int32_t n = model.GetVertToFaceCount(v);
    for (std::int32_t j = 0; j < n; ++j) lists[v].push_back(model.GetFaceForVertexIndex(v, j));
  }
  return lists;
}

// Marks the edges of face c shared with a face outside; returns the pairs.
template <class IsOutside>
std::int64_t PlainCreaseFace(OBJModel& model, const VertexFaces& lists, std::vector<std::uint8_t>& crease,
                             std::uint32_t c, IsOutside isOutside) {
  const OBJFace& face = (*model.faces)[c];
  if (face.vertexCount < 3) return 0;
  std::int64_t found = 0;
  for (std::uint32_t k = 0; k < face.vertexCount; ++k) {
    const std::uint32_t a = face.vertexIndex[k];
    const std::uint32_t b = face.vertexIndex[(k + 1) % face.vertexCount];
    for (const std::uint32_t f : lists[a]) {
      if (f == c || f >= model.faces->count || !isOutside(f)) continue;
      for (const std::uint32_t g : lists[b]) {
        if (g != f) continue;
        if (k < 4) crease[c] |= static_cast<std::uint8_t>(3u << (2 * k));
        ++found;
        break;
      }
    }
  }
  return found;
}

std::int32_t Clamp(std::int64_t found) {
  return found > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(found);
}

std::int32_t PlainCreaseGroup(OBJModel& model, std::vector<std::uint8_t>& crease, std::uint32_t g) {
  if (!model.LinkVertsToFaces()) return -1;
  const VertexFaces lists = LinkedFaces(model);
  const std::string& name = model.groupNames[g];
  std::int64_t found = 0;
  for (const std::uint32_t c : model.getGroupElements(name).faces) {
    found += PlainCreaseFace(model, lists, crease, c,
                             [&](std::uint32_t f) { return !model.IsFaceInGroup(f, name); });
  }
  return Clamp(found);
}

std::int32_t PlainCreaseSmoothing(OBJModel& model, std::vector<std::uint8_t>& crease, std::uint32_t i) {
  if (!model.LinkVertsToFaces()) return -1;
  const VertexFaces lists = LinkedFaces(model);
  const std::uint32_t s = model.smoothingGroups[i];
  std::int64_t found = 0;
  for (std::uint32_t c = 0; c < model.faces->count; ++c) {
    if ((*model.faces)[c].smoothingGroup != s) continue;
    found += PlainCreaseFace(model, lists, crease, c,
                             [&](std::uint32_t f) { return (*model.faces)[f].smoothingGroup != s; });
  }
  return Clamp(found);
}

void AddFace(OBJModel& model, std::mt19937& random, const std::vector<std::uint32_t>& corners,
             std::uint32_t smoothing) {
  OBJFace face;
  for (const std::uint32_t v : corners) face.addVertex(v, 0, 0, false, false);
  face.smoothingGroup = smoothing;
  ASSERT_TRUE(model.addFace(face));
  const std::uint32_t f = model.faces->count - 1;
  static const char* const kNames[] = {"a", "b", "c", "d"};
  const int memberships = static_cast<int>(random() % 3);
  for (int m = 0; m < memberships; ++m) model.addFaceToGroup(kNames[random() % 4], f);
}

// A model of 300 to 900 faces: random small faces over few
// vertices, a fan around one hub, and runs of one triangle repeated.
std::unique_ptr<OBJModel> RandomModel(std::mt19937& random) {
  auto model = std::make_unique<OBJModel>(true);
  const std::uint32_t vertexCount = 8 + random() % 300;
  for (std::uint32_t v = 0; v < vertexCount; ++v) model->vertices->push_back({float(v), float(v % 7), 0, 1});
  const std::uint32_t smoothing[] = {0, 1, 2};
  const std::uint32_t faces = 300 + random() % 600;
  for (std::uint32_t i = 0; i < faces; ++i) {
    std::vector<std::uint32_t> corners;
    switch (random() % 8) {
      case 0: {  // fan around vertex 0
        const std::uint32_t rim = 1 + random() % (vertexCount - 2);
        corners = {0, rim, rim + 1};
        break;
      }
      case 1:  // one triangle again
        corners = {1, 2, 3};
        break;
      default: {
        const std::uint32_t n = 1 + random() % 6;
        for (std::uint32_t k = 0; k < n; ++k) corners.push_back(random() % vertexCount);
      }
    }
    AddFace(*model, random, corners, smoothing[random() % 3]);
  }
  model->smoothingGroupCount = 3;
  for (std::uint32_t s = 0; s < 3; ++s) model->smoothingGroups[s] = smoothing[s];
  return model;
}

TEST(Mesh3DCreaseDifferential, RandomModelsCreaseAsThePlainTransfer) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto model = RandomModel(random);
    const auto faceCount = static_cast<std::int32_t>(model->faces->count);
    TestMesh mesh(static_cast<std::int32_t>(model->vertices->count), faceCount);
    std::vector<std::uint8_t> expected(model->faces->count);
    for (std::uint32_t f = 0; f < model->faces->count; ++f)
      expected[f] = mesh.Crease(f) = random() % 4 == 0 ? 48 : 0;
    for (std::uint32_t g = 0; g < model->groupNames.size(); ++g) {
      ASSERT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), g),
                PlainCreaseGroup(*model, expected, g))
          << "group " << model->groupNames[g];
    }
    for (std::uint32_t s = 0; s < model->smoothingGroupCount; ++s) {
      ASSERT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(&mesh.record, model.get(), s),
                PlainCreaseSmoothing(*model, expected, s))
          << "smoothing group " << s;
    }
    for (std::uint32_t f = 0; f < model->faces->count; ++f)
      ASSERT_EQ(mesh.Crease(f), expected[f]) << "face " << f;
  }
}

// A hub's chain of links, built in one pass, lists its faces in order.
TEST(Mesh3DCreaseDifferential, AFanLinksAndCreasesItsHub) {
  constexpr std::uint32_t kFan = 5000;
  OBJModel model(true);
  for (std::uint32_t v = 0; v <= kFan + 1; ++v) model.vertices->push_back({float(v), 0, 0, 1});
  for (std::uint32_t i = 0; i < kFan; ++i) {
    OBJFace face;
    face.addVertex(0, 0, 0, false, false);
    face.addVertex(i + 1, 0, 0, false, false);
    face.addVertex(i + 2, 0, 0, false, false);
    ASSERT_TRUE(model.addFace(face));
    model.addFaceToGroup(i % 2 == 0 ? "even" : "odd", i);
  }
  TestMesh mesh(static_cast<std::int32_t>(kFan + 2), static_cast<std::int32_t>(kFan));
  // Every even triangle meets odd ones on both hub edges, except at the ends.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, &model, 0), static_cast<std::int32_t>(kFan - 1));
  ASSERT_EQ(model.GetVertToFaceCount(0), static_cast<std::int32_t>(kFan));
  for (std::uint32_t i = 0; i < kFan; ++i)
    ASSERT_EQ(model.GetFaceForVertexIndex(0, static_cast<std::int32_t>(i)), i);
  EXPECT_EQ(mesh.Crease(0), 48);  // edge 2 (2-0) only: edge 0 (0-1) is the fan's open end
  EXPECT_EQ(mesh.Crease(2), 51);
}

// Copies of one triangle each meet all the others on every edge: the count
// outgrows the result and stops at its largest value.
TEST(Mesh3DCreaseDifferential, CopiesOfOneTriangleCountWithoutWrapping) {
  constexpr std::uint32_t kCopies = 60000;
  OBJModel model(false);
  for (std::uint32_t v = 0; v < 3; ++v) model.vertices->push_back({float(v), 0, 0, 1});
  OBJFace face;
  for (std::uint32_t v = 0; v < 3; ++v) face.addVertex(v, 0, 0, false, false);
  for (std::uint32_t i = 0; i < kCopies; ++i) {
    face.smoothingGroup = i % 2 + 1;
    ASSERT_TRUE(model.addFace(face));
    model.addFaceToGroup(i < 10 ? "few" : "many", i);
  }
  model.smoothingGroupCount = 2;
  model.smoothingGroups[0] = 1;
  model.smoothingGroups[1] = 2;
  TestMesh mesh(3, static_cast<std::int32_t>(kCopies));
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, &model, 0),
            10 * 3 * static_cast<std::int32_t>(kCopies - 10));
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(&mesh.record, &model, 0), INT32_MAX);
  EXPECT_EQ(mesh.Crease(0), 63);
  EXPECT_EQ(mesh.Crease(kCopies - 1), 0);
}

}  // namespace
