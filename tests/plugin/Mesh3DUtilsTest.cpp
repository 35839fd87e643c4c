// The mask and crease transfers, the crease clearing and the availability
// check, called directly on models read from small OBJ texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "obj/OBJModel.h"
#include "plugin/Mesh3DUtils.h"
#include "tests/plugin/OBJCommandsTestSupport.h"

namespace {

using kvltest::TestMesh;
using WavefrontOBJ::OBJModel;

// Runs each transfer on a model parsed from a few OBJ lines and compares the returned count and
// the attribute bytes with values worked out by hand. ReadModel goes through a temporary file
// whose folder object ends with the call, so the model is used after that folder is gone. Groups
// are passed by zero-based position, unlike in the commands. A crease transfer gives edge k of a
// face the bits 3 << 2k and counts pairs of an edge and an outside face; a mask transfer counts
// corners. A refusal is -1 and must leave the mesh unwritten.
std::unique_ptr<OBJModel> ReadModel(const std::string& text) {
  kvltest::TempFolder dir;
  const std::string path = dir.File("model.obj");
  kvltest::WriteText(path, text);
  auto model = std::make_unique<OBJModel>(true);
  EXPECT_TRUE(model->read(path, false)) << model->message;
  return model;
}

TEST(Mesh3DCrease, MarksOnlyTheSharedEdgeOfTheGroupsFace) {
  auto model = ReadModel(kvltest::kTwoQuads);
  TestMesh mesh(6, 2);
  // Markers in the bytes around the crease byte, to show that the transfer writes no wider than
  // that one byte.
  mesh.faceAttribs.Byte(0, 0) = 0xA1;
  mesh.faceAttribs.Byte(0, 3) = 0xA3;
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), 1);
  EXPECT_EQ(mesh.Crease(0), 12);  // edge 1: bits 2 and 3
  EXPECT_EQ(mesh.Crease(1), 0);   // the neighbour is not touched
  EXPECT_EQ(mesh.faceAttribs.Byte(0, 0), 0xA1);
  EXPECT_EQ(mesh.faceAttribs.Byte(0, 3), 0xA3);
  // Group b's side of the same edge is its edge 3.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 1), 1);
  // Edge 3 owns bits 6 and 7: 3 << 6 is 0xC0.
  EXPECT_EQ(mesh.Crease(1), 0xC0);
  // The smoothing groups split the quads the same way.
  mesh.Crease(0) = mesh.Crease(1) = 0;
  // The marks were zeroed first because a transfer only adds bits; a 12 left from before would
  // prove nothing.
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(&mesh.record, model.get(), 0), 1);
  EXPECT_EQ(mesh.Crease(0), 12);
  EXPECT_EQ(mesh.Crease(1), 0);
}

TEST(Mesh3DCrease, AGroupHoldingEveryFaceHasNoBorder) {
  auto model = ReadModel(
      "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
      "g all\nf 1 2 5 4\nf 2 3 6 5\n");
  TestMesh mesh(6, 2);
  // Edge 2-5 is shared, but both of its faces are in the group. 0 is a successful result with
  // nothing to crease, distinct from the refusal -1.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), 0);
  EXPECT_EQ(mesh.Crease(0) | mesh.Crease(1), 0);
}

TEST(Mesh3DCrease, AddsToEarlierMarks) {
  // The shared edge 2-5 is edge 0 of the first face.
  auto model = ReadModel(
      "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
      "g a\nf 2 5 4 1\ng b\nf 2 3 6 5\n");
  TestMesh mesh(6, 2);
  mesh.Crease(0) = 48;  // edge 2 creased before
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), 1);
  // The new bits are combined with the old ones: 48 | 3 = 51.
  EXPECT_EQ(mesh.Crease(0), 51);
}

TEST(Mesh3DCrease, CountsEachOutsideNeighbourOfAnEdge) {
  // Three triangles on the edge 1-2: "a" meets two outside faces there.
  auto model = ReadModel(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\n"
      "g a\nf 1 2 3\ng b\nf 2 4 3\nf 2 5 3\n");
  TestMesh mesh(5, 3);
  // The count goes up once per outside face, so a single edge can add more than one.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), 2);
  EXPECT_EQ(mesh.Crease(0), 12);  // edge 1 (2-3), marked twice with the same bits
}

TEST(Mesh3DCrease, CountsACreaseBeyondEdgeThreeWithoutAMark) {
  // A pentagon whose edge 4 (5-1) borders a triangle of another group, and
  // whose edge 0 (1-2) borders a second one.
  auto model = ReadModel(
      "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 2 0\nv -1 1 0\nv 1 -1 0\n"
      "g a\nf 1 2 3 4 5\ng b\nf 5 6 1\nf 1 7 2\n");
  TestMesh mesh(7, 3);
  // Both borders are counted, although the byte has room for only four edges of two bits each.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), 2);
  EXPECT_EQ(mesh.Crease(0), 3);  // edge 0 only; edge 4 has no bits
  // Edge 4's bits would be 3 << 8, which must not spill into the byte after the crease byte.
  EXPECT_EQ(mesh.faceAttribs.Byte(0, 3), 0);
}

TEST(Mesh3DCrease, FacesWithFewerThanThreeCornersHaveNoEdges) {
  // A point face and a segment face on the triangle's corners.
  auto model = ReadModel(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "g tri\nf 1 2 3\ng pt\nf 1\ng seg\nf 1 2\n");
  TestMesh mesh(3, 3);
  // Groups take their positions in file order: tri is 0, pt is 1 and seg is 2. A face with one or
  // two corners gets no creases itself, but it still counts as an outside neighbour for a real
  // face, as the triangle shows below.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 1), 0);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 2), 0);
  EXPECT_EQ(mesh.Crease(1) | mesh.Crease(2), 0);
  // The triangle's edge 0 (1-2) is shared with the segment.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), 1);
  EXPECT_EQ(mesh.Crease(0), 3);
}

TEST(Mesh3DCrease, RefusesAMeshThatDoesNotMatchBeforeWriting) {
  auto model = ReadModel(kvltest::kTwoQuads);
  struct Case {
    const char* what;
    void (*breakMesh)(TestMesh&);
  };
  // The crease transfers need the face counts to be equal, so one face too many is refused just
  // like one too few.
  const Case cases[] = {
      {"fewer faces", [](TestMesh& m) { m.faceAttribs.array.count = 1; }},
      {"more faces", [](TestMesh& m) { m.faceAttribs.array.count = 3; }},
      {"element size 8", [](TestMesh& m) { m.faceAttribs.array.elementSize = 8; }},
      {"no faceAttribs", [](TestMesh& m) { m.record.faceAttribs = nullptr; }},
      {"no block", [](TestMesh& m) { m.faceAttribs.array.memory = nullptr; }},
      {"no data", [](TestMesh& m) { m.faceAttribs.memory.data = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new mesh for each case, so that only one thing is broken at a time.
    TestMesh mesh(6, 2);
    c.breakMesh(mesh);
    EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0), -1);
    EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(&mesh.record, model.get(), 0), -1);
    EXPECT_EQ(mesh.Crease(0) | mesh.Crease(1), 0);
  }
  TestMesh mesh(6, 2);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(nullptr, model.get(), 0), -1);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, nullptr, 0), -1);
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 2), -1);
  // This is what 0 - 1 wraps to in 32 bits, as when a one-based index of 0 is turned into a
  // position.
  EXPECT_EQ(Mesh3D_CreaseGroupsFromOBJ(&mesh.record, model.get(), 0xFFFFFFFFu), -1);
  EXPECT_EQ(Mesh3D_CreaseSmoothingGroupFromOBJ(&mesh.record, model.get(), 2), -1);
  EXPECT_EQ(mesh.Crease(0) | mesh.Crease(1), 0);
}

TEST(Mesh3DMask, WritesTheValueForEveryCornerOfTheGroup) {
  auto model = ReadModel(
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 2 2\n"
      "g pair\nf 1 2 3\nf 3 2 4\ng other\nf 4 5 3\n");
  TestMesh mesh(5, 3);
  // Other bytes of vertex 0's element, which must survive the mask write.
  mesh.vertexAttribs.Byte(0, 1) = 7;
  mesh.vertexAttribs.Byte(0, 3) = 9;
  // Counts corners, not distinct vertices: two triangles give 6, although they share two vertices
  // and only four are written.
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.Plain(), model.get(), 0, 200), 6);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(mesh.Mask(v), 200) << v;
  EXPECT_EQ(mesh.Mask(4), 0);
  EXPECT_EQ(mesh.vertexAttribs.Byte(0, 1), 7);
  EXPECT_EQ(mesh.vertexAttribs.Byte(0, 3), 9);
}

TEST(Mesh3DMask, SkipsVerticesTheHostDoesNotHave) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  text += "s 4\nf 1 2 51\ns 5\nf 3 4 5\n";
  auto model = ReadModel(text);
  // The host has 40 vertices and the model 60. The third corner, vertex 51 or index 50, is left
  // out of both the write and the count, hence 2. The transfer itself does not insist on equal
  // vertex counts; the commands do, with -3.
  TestMesh mesh(40, 2);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.Plain(), model.get(), 0, 9), 2);
  EXPECT_EQ(mesh.Mask(0), 9);
  EXPECT_EQ(mesh.Mask(1), 9);
  EXPECT_EQ(mesh.Mask(2), 0);
  // The smoothing group is chosen by position, not by its number in the file: 0 meant "s 4", and 2
  // is past the last.
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.Plain(), model.get(), 2, 9), -1);
}

TEST(Mesh3DMask, RefusesMissingRecordsBeforeWriting) {
  auto model = ReadModel(kvltest::kTwoQuads);
  struct Case {
    const char* what;
    void (*breakMesh)(TestMesh&);
  };
  // The element size must be exactly 8; a wider element is refused as well as a narrower one.
  const Case cases[] = {
      {"no vertexAttribs", [](TestMesh& m) { m.record.vertexAttribs = nullptr; }},
      {"no block", [](TestMesh& m) { m.vertexAttribs.array.memory = nullptr; }},
      {"no data", [](TestMesh& m) { m.vertexAttribs.memory.data = nullptr; }},
      // Elements narrower than 8 bytes: the mask bytes of the last vertices
      // would lie past the host's block.
      {"element size 4", [](TestMesh& m) { m.vertexAttribs.array.elementSize = 4; }},
      {"element size 16", [](TestMesh& m) { m.vertexAttribs.array.elementSize = 16; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMesh mesh(6, 2);
    c.breakMesh(mesh);
    EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.Plain(), model.get(), 0, 1), -1);
    EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.Plain(), model.get(), 0, 1), -1);
    for (int v = 0; v < 6; ++v) EXPECT_EQ(mesh.Mask(v), 0) << v;
  }
  // From here the mesh is intact, so each refusal is due to the argument alone.
  TestMesh mesh(6, 2);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(nullptr, model.get(), 0, 1), -1);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.Plain(), nullptr, 0, 1), -1);
  EXPECT_EQ(Mesh3D_MaskGroupFromOBJ(mesh.Plain(), model.get(), 2, 1), -1);
  EXPECT_EQ(Mesh3D_MaskSmoothingGroupFromOBJ(mesh.Plain(), nullptr, 0, 1), -1);
  for (int v = 0; v < 6; ++v) EXPECT_EQ(mesh.Mask(v), 0);
}

TEST(Mesh3DClearAllCreasing, ClearsOnlyTheCreaseByte) {
  TestMesh mesh(3, 5);
  // Every byte starts as 0xFF, so a write to any byte other than the crease byte shows up.
  for (std::size_t i = 0; i < mesh.faceAttribs.storage.size(); ++i) mesh.faceAttribs.storage[i] = 0xFF;
  EXPECT_EQ(Mesh3D_ClearAllCreasing(&mesh.record), 5);
  for (std::size_t f = 0; f < 5; ++f) {
    EXPECT_EQ(mesh.faceAttribs.Byte(f, 0), 0xFF);
    EXPECT_EQ(mesh.faceAttribs.Byte(f, 1), 0xFF);
    EXPECT_EQ(mesh.Crease(f), 0);
    EXPECT_EQ(mesh.faceAttribs.Byte(f, 3), 0xFF);
  }
  mesh.faceAttribs.array.elementSize = 8;
  EXPECT_EQ(Mesh3D_ClearAllCreasing(&mesh.record), -1);
  // Puts the valid size back, so that the next refusal comes from the count.
  mesh.faceAttribs.array.elementSize = 4;
  mesh.faceAttribs.array.count = -2;  // would read as a status
  EXPECT_EQ(Mesh3D_ClearAllCreasing(&mesh.record), -1);
  mesh.faceAttribs.memory.data = nullptr;
  EXPECT_EQ(Mesh3D_ClearAllCreasing(&mesh.record), -1);
  mesh.record.faceAttribs = nullptr;
  EXPECT_EQ(Mesh3D_ClearAllCreasing(&mesh.record), -1);
  EXPECT_EQ(Mesh3D_ClearAllCreasing(nullptr), -1);
}

TEST(Mesh3DGetVertexAttribCount, IsZeroWithoutAMeshOrArray) {
  TestMesh mesh(40, 1);
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(mesh.Plain()), 40u);
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(nullptr), 0u);
  // The result is unsigned, so a negative count passed straight through would become 4294967295;
  // it is reported as 0.
  mesh.vertexAttribs.array.count = -1;
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(mesh.Plain()), 0u);
  mesh.record.vertexAttribs = nullptr;
  EXPECT_EQ(Mesh3D_GetVertexAttribCount(mesh.Plain()), 0u);
}

TEST(Mesh3DIsLoaded, FailsOnTheFirstArrayThatIsNotInMemory) {
  {
    TestMesh mesh(1, 1);
    EXPECT_TRUE(Mesh3D_IsLoaded(&mesh.record));
  }
  struct Case {
    const char* what;
    void (*change)(TestMesh&);
    bool loaded;
  };
  // An array that is missing altogether does not stop the mesh from being loaded, but an array
  // whose block is missing does. Among the flags only the bit of value 8 matters: 0xF7 has every
  // other low bit set and still passes. An offline count of 0x100 has a zero low byte, so a check
  // of that byte alone would miss it.
  const Case cases[] = {
      {"subdiv compressed", [](TestMesh& m) { m.subdivData.memory.flags = 8; }, false},
      {"attributes offline", [](TestMesh& m) { m.vertexAttribs.memory.offlineCount = 1; }, false},
      {"attributes B flagged", [](TestMesh& m) { m.attribDataB.memory.flags = 0xFF; }, false},
      {"points B offline", [](TestMesh& m) { m.pointDataB.memory.offlineCount = 0x100; }, false},
      {"points A without a block", [](TestMesh& m) { m.pointDataA.array.memory = nullptr; }, false},
      {"other flag bits", [](TestMesh& m) { m.pointDataA.memory.flags = 0xF7; }, true},
      {"arrays missing",
       [](TestMesh& m) { m.record.subdivData = m.record.vertexAttribs = m.record.pointDataB = nullptr; },
       true},
      // Not one of the arrays looked at.
      {"faces offline", [](TestMesh& m) { m.faceAttribs.memory.offlineCount = 1; }, true},
  };
  for (const Case& c : cases) {
    TestMesh mesh(1, 1);
    c.change(mesh);
    EXPECT_EQ(Mesh3D_IsLoaded(&mesh.record), c.loaded) << c.what;
  }
  EXPECT_FALSE(Mesh3D_IsLoaded(nullptr));
  // A zeroed block has no flags and no offline count, which is enough to be available; it needs no
  // data pointer.
  AMem block{};
  EXPECT_TRUE(block.IsAvailable());
  block.flags = kAMemCompressedOrOffline;
  EXPECT_FALSE(block.IsAvailable());
}

}  // namespace
