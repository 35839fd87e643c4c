// The host mesh commands through the library's exported symbols: the import
// transform, the polygroup names, the mask value and the two transfers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/plugin/OBJCommandsTestSupport.h"

namespace {

using kvltest::Call;
using kvltest::CallMem1;
using kvltest::kNaN;
using kvltest::Mem1;
using kvltest::TestMesh;

// Calls the commands by name against a TestMesh that plays the host's current mesh, then checks
// both the returned status and the bytes written. The loaded model and the mask value live in the
// library and outlast a single call, so a test loads a model before any transfer, and TearDown
// frees it for the next test. The mask value is seen only through its effect: MaskValueNow loads a
// one-triangle model and reads back what a transfer wrote. Transfers number groups from 1, while
// group names are numbered from 0.
class Mesh3DCommands : public ::testing::Test {
 protected:
  void TearDown() override { Call("FreeOBJModel", nullptr); }

  // Loads text as the current model; returns LoadOBJFile's result.
  float Load(const std::string& text) {
    // A later Load in the same test overwrites this file and replaces the current model.
    const std::string path = dir.File("model.obj");
    kvltest::WriteText(path, text);
    return Call("LoadOBJFile", path.c_str());
  }

  // The mask value now set, as a mask transfer of the first group writes it.
  int MaskValueNow() {
    // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
    EXPECT_EQ(Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), 1.0f);
    TestMesh mesh(3, 1);
    // The count is of corners written, 3 for the one triangle; the file names no group, yet group
    // 1 holds its face.
    EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 1, &mesh.context), 3.0f);
    return mesh.Mask(0);
  }

  kvltest::TempFolder dir;
};

TEST_F(Mesh3DCommands, MaskValueKeepsTheLowEightBits) {
  // The value is truncated to an int and then cut to a byte: 300 is 256 + 44 and stores 44, -1
  // stores 255, and 2147483647 has all low bits set and stores 255.
  const struct {
    double value;
    int stored;
  } cases[] = {
      {300, 44}, {-1, 255}, {3.9, 3}, {255, 255}, {256, 0}, {-0.5, 0}, {2147483647.0, 255},
  };
  for (const auto& c : cases) {
    TestMesh mesh(1, 1);
    EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", c.value, &mesh.context), 0.0f) << c.value;
    EXPECT_EQ(MaskValueNow(), c.stored) << c.value;
  }
}

TEST_F(Mesh3DCommands, RefusedMaskValuesChangeNothing) {
  TestMesh mesh(1, 1);
  // Sets a known value first, so that one look at the end shows whether any refused call got
  // through.
  ASSERT_EQ(Call("SetMesh3DInfo", "maskValue", 77, &mesh.context), 0.0f);
  HostContext noMesh{};
  EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", 5, &noMesh), -1.0f);
  EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", 5, nullptr), -1.0f);
  EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", kNaN, &mesh.context), -1.0f);
  EXPECT_EQ(Call("SetMesh3DInfo", "maskValue", 2147483648.0, &mesh.context), -1.0f);
  EXPECT_EQ(Call("SetMesh3DInfo", "MaskValue", 5, &mesh.context), -1.0f);
  EXPECT_EQ(MaskValueNow(), 77);
}

TEST_F(Mesh3DCommands, ImportTransformIsStoredInSinglePrecision) {
  const char* fields[] = {"importScaleX",  "importScaleY",  "importScaleZ",
                          "importOffsetX", "importOffsetY", "importOffsetZ"};
  TestMesh mesh(1, 1);
  for (int i = 0; i < 6; ++i) {
    // Each field gets a different value, so a write that lands in the wrong field is caught below.
    EXPECT_EQ(Call("SetMesh3DInfo", fields[i], 0.1 * (i + 1), &mesh.context), 0.0f) << fields[i];
  }
  EXPECT_EQ(static_cast<double>(Call("GetMesh3DInfo", "importScaleX", 0, &mesh.context)),
            0.10000000149011612);
  // Reading the six fields through one pointer relies on the record keeping them side by side in
  // the order of the names above.
  const float* stored = &mesh.record.importScaleX;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(stored[i], static_cast<float>(0.1 * (i + 1))) << fields[i];
    EXPECT_EQ(Call("GetMesh3DInfo", fields[i], 0, &mesh.context), stored[i]) << fields[i];
  }
  EXPECT_EQ(Call("SetMesh3DInfo", "importScaleW", 1, &mesh.context), -1.0f);
  EXPECT_EQ(Call("GetMesh3DInfo", "importscalex", 0, &mesh.context), -1.0f);
  EXPECT_EQ(Call("SetMesh3DInfo", nullptr, 1, &mesh.context), -1.0f);
  EXPECT_EQ(Call("GetMesh3DInfo", nullptr, 0, &mesh.context), -1.0f);
  EXPECT_EQ(Call("GetMesh3DInfo", "importScaleX", 0, nullptr), -1.0f);
  EXPECT_EQ(mesh.record.importScaleX, 0.1f);
}

TEST_F(Mesh3DCommands, SmoothAllClearsEveryFacesCreases) {
  TestMesh mesh(3, 1200);
  // Marks the last of the 1200 faces, so clearing that stops early would be noticed.
  mesh.Crease(1199) = 0xFF;
  EXPECT_EQ(Call("SetMesh3DInfo", "smoothAll", 0, &mesh.context), 1200.0f);
  EXPECT_EQ(mesh.Crease(1199), 0);
  // Faces must be 4 bytes apart; any other stride would put the writes on the wrong bytes, so the
  // command refuses.
  mesh.faceAttribs.array.elementSize = 8;
  EXPECT_EQ(Call("SetMesh3DInfo", "smoothAll", 0, &mesh.context), -1.0f);
}

TEST_F(Mesh3DCommands, GroupNamesAreNumberedFromZero) {
  TestMesh mesh(1, 1, {"torso", "left arm"});
  EXPECT_EQ(Call("GetMesh3DInfo", "groupCount", 0, &mesh.context), 2.0f);
  // A result of 0 means success and is not the index: 1.9 truncates to entry 1 and still returns
  // 0. -0.5 truncates to 0 and is accepted, while -1 is refused.
  const struct {
    double value;
    float result;
    const char* name;
  } cases[] = {
      {0, 0, "torso"},  {-0.5, 0, "torso"},  {1.9, 0, "left arm"}, {-1, -1, nullptr},
      {2, -1, nullptr}, {kNaN, -1, nullptr}, {1e10, -1, nullptr},
  };
  for (const auto& c : cases) {
    Mem1 mem1(64);
    EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", c.value, mem1, &mesh.context), c.result) << c.value;
    // A refused call leaves the block as it was.
    EXPECT_EQ(mem1.Text(), c.name != nullptr ? c.name : std::string(64, 'x')) << c.value;
  }
  // Five bytes hold "left" and the terminator, so a name that is too long is cut and still counts
  // as success.
  Mem1 small(5);
  EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", 1, small, &mesh.context), 0.0f);
  EXPECT_EQ(small.Text(), "left");
  EXPECT_EQ(Call("GetMesh3DInfo", "groupName", 0, &mesh.context), -1.0f);  // no mem1
  Mem1 empty(0);
  EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", 0, empty, &mesh.context), -1.0f);
}

TEST_F(Mesh3DCommands, AGroupNameIsReadNoFurtherThanItsEntry) {
  TestMesh mesh(1, 1, {"a", "b"});
  // Fills all 32 bytes of the first entry's name. The 64-byte block has room to spare, so the cut
  // at 32 can come only from the entry's own length.
  for (int i = 0; i < 32; ++i) mesh.groupTable.Byte(0, i) = 'n';  // no terminator
  Mem1 mem1(64);
  EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", 0, mem1, &mesh.context), 0.0f);
  EXPECT_EQ(mem1.Text(), std::string(32, 'n'));
}

TEST_F(Mesh3DCommands, GroupQueriesNeedTheTable) {
  TestMesh mesh(1, 1, {"a"});
  Mem1 mem1(16);
  // The links are removed from the innermost outwards: data, block, then the table itself. Each
  // call therefore meets the newly missing pointer before those removed earlier.
  mesh.groupTable.memory.data = nullptr;
  EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", 0, mem1, &mesh.context), -1.0f);
  mesh.groupTable.array.memory = nullptr;
  EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", 0, mem1, &mesh.context), -1.0f);
  mesh.record.groupTable = nullptr;
  EXPECT_EQ(Call("GetMesh3DInfo", "groupCount", 0, &mesh.context), -1.0f);
  EXPECT_EQ(CallMem1("GetMesh3DInfo", "groupName", 0, mem1, &mesh.context), -1.0f);
  EXPECT_EQ(mem1.Text(), std::string(16, 'x'));
}

TEST_F(Mesh3DCommands, TransfersCheckModelIndexKeywordAndMeshInOrder) {
  ASSERT_EQ(Load(kvltest::kTwoQuads), 2.0f);
  TestMesh match(6, 2);
  // One vertex short, which a transfer reports as -3. Where a case with this mesh gives -1
  // instead, the index was refused before the vertex counts were compared.
  TestMesh fewer(5, 2);
  HostContext noMesh{};
  // An index of 0.5 passes the first index check, since it is above zero: the short mesh then
  // gives -3. With the matching mesh it is refused later, with -1, because it truncates to no
  // valid group.
  const struct {
    const char* command;
    const char* text;
    double value;
    HostContext* ctx;
    float result;
  } cases[] = {
      {"SetMesh3DFromOBJGroup", "Mask", 1, &match.context, -1},
      {"SetMesh3DFromOBJGroup", "mask ", 1, &match.context, -1},
      {"SetMesh3DFromOBJGroup", nullptr, 1, &match.context, -1},
      {"SetMesh3DFromOBJGroup", "mask", 0, &fewer.context, -1},
      {"SetMesh3DFromOBJGroup", "mask", -2, &fewer.context, -1},
      {"SetMesh3DFromOBJGroup", "mask", kNaN, &fewer.context, -1},
      {"SetMesh3DFromOBJGroup", "mask", 3, &fewer.context, -1},
      {"SetMesh3DFromOBJGroup", "mask", 0.5, &match.context, -1},
      {"SetMesh3DFromOBJGroup", "mask", 0.5, &fewer.context, -3},
      {"SetMesh3DFromOBJGroup", "crease", 0.5, &match.context, -1},
      {"SetMesh3DFromOBJGroup", "crease", 2, &fewer.context, -3},
      {"SetMesh3DFromOBJGroup", "mask", 1, &noMesh, -1},
      {"SetMesh3DFromOBJGroup", "crease", 1, nullptr, -1},
      {"SetMesh3DFromOBJSmoothGroup", "mask", 3, &match.context, -1},
      {"SetMesh3DFromOBJSmoothGroup", "crease", 2, &fewer.context, -3},
      {"SetMesh3DFromOBJSmoothGroup", "smooth", 1, &match.context, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.command, c.text, c.value, c.ctx), c.result)
        << c.command << " " << (c.text ? c.text : "(null)") << " " << c.value;
  }
  // None of the refused calls may have left a mark on the matching mesh.
  for (int v = 0; v < 6; ++v) EXPECT_EQ(match.Mask(v), 0);
  EXPECT_EQ(match.Crease(0) | match.Crease(1), 0);
  Call("FreeOBJModel", nullptr);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 1, &match.context), -1.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "mask", 1, &match.context), -1.0f);
}

TEST_F(Mesh3DCommands, CreaseComparesVertexCountsFirst) {
  std::string text;
  // The faces use only four of the 1000 vertices, so the -3 below comes from comparing totals and
  // not from a corner that is out of reach.
  for (int i = 0; i < 1000; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  text += "g a\nf 1 2 3\ng b\nf 2 3 4\n";
  ASSERT_EQ(Load(text), 2.0f);
  TestMesh mesh(999, 2);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "crease", 2, &mesh.context), -3.0f);
  TestMesh wrongFaces(1000, 3);  // vertices match, faces do not
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "crease", 2, &wrongFaces.context), -1.0f);
}

TEST_F(Mesh3DCommands, MaskAndCreaseWriteIntoTheCurrentMesh) {
  ASSERT_EQ(Load(kvltest::kTwoQuads), 2.0f);
  TestMesh mesh(6, 2);
  ASSERT_EQ(Call("SetMesh3DInfo", "maskValue", 128, &mesh.context), 0.0f);
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "mask", 1, &mesh.context), 4.0f);
  // The first quad uses vertices 0, 1, 3 and 4. Vertices 2 and 5 belong to the second quad alone,
  // so they stay 0 until its transfer.
  const int expected[] = {128, 128, 0, 128, 128, 0};
  for (int v = 0; v < 6; ++v) EXPECT_EQ(mesh.Mask(v), expected[v]) << v;
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "mask", 2, &mesh.context), 4.0f);
  EXPECT_EQ(mesh.Mask(2), 128);
  // 1.99 truncates to group 1. Edge k of a face owns the bits 3 << 2k, so the border at edge 1
  // gives 12, and the second quad's edge 3 gives 0xC0 below.
  EXPECT_EQ(Call("SetMesh3DFromOBJGroup", "crease", 1.99, &mesh.context), 1.0f);
  EXPECT_EQ(mesh.Crease(0), 12);
  EXPECT_EQ(Call("SetMesh3DFromOBJSmoothGroup", "crease", 2, &mesh.context), 1.0f);
  EXPECT_EQ(mesh.Crease(1), 0xC0);
  EXPECT_EQ(Call("SetMesh3DInfo", "smoothAll", 0, &mesh.context), 2.0f);
  EXPECT_EQ(mesh.Crease(0) | mesh.Crease(1), 0);
}

}  // namespace
