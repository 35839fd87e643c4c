// The OBJ model commands through the library's exported symbols: loading and
// freeing the current model, its counts, groups and smoothing groups, the
// exports, mirroring, vertex replacement, and the two file rewrites.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/lean/LeanOBJ.h"
#include "plugin/PluginState.h"
#include "tests/plugin/OBJCommandsTestSupport.h"

namespace {

using kvltest::Call;
using kvltest::CallMem1;
using kvltest::kModel;
using kvltest::kNaN;
using kvltest::Mem1;
using kvltest::OBJCommands;

// The good model is loaded first to show that a failed load also drops the model that was current,
// so the counts fall to 0 instead of keeping the old values.
TEST_F(OBJCommands, LoadReportsTheReadersMessageAndLeavesNoModel) {
  ASSERT_EQ(Load(kModel), 3.0f);
  const std::string missing = dir.File("missing.obj");
  Mem1 mem1(256);
  EXPECT_EQ(CallMem1("LoadOBJFile", missing.c_str(), 0, mem1), -1.0f);
  EXPECT_EQ(mem1.Text(), "OBJ file not found: " + missing);
  EXPECT_EQ(gOBJModel, nullptr);
  for (const char* keyword : {"vertexCount", "faceCount", "groupCount", "smoothGroupCount"}) {
    EXPECT_EQ(Info(keyword), 0.0f) << keyword;
  }
}

TEST_F(OBJCommands, LoadCutsAMessageToTheBlock) {
  const std::string missing = dir.File("missing.obj");
  Mem1 small(8);
  EXPECT_EQ(CallMem1("LoadOBJFile", missing.c_str(), 0, small), -1.0f);
  // Eight bytes hold seven characters and the terminator. The explicit length 8 makes the
  // comparison include that terminator.
  EXPECT_EQ(std::string(small.get(), 8), std::string("OBJ fil\0", 8));
  // Mem1 allocates one byte even for size 0, so its 'x' can be read back to prove that the command
  // wrote nothing into a block of no size.
  Mem1 none(0);
  EXPECT_EQ(CallMem1("LoadOBJFile", missing.c_str(), 0, none), -1.0f);
  EXPECT_EQ(none.get()[0], 'x');
  // A read that fails on a bad index, after a long run of warnings.
  std::string text = "v 0 0 0\n";
  for (int i = 0; i < 200; ++i) text += "bad line " + std::to_string(i) + "\n";
  // One vertex is defined, so corners 2 and 3 have nothing to name and the read fails with the 200
  // warnings already in the message.
  text += "f 1 2 3\n";
  Mem1 block(64);
  EXPECT_EQ(CallMem1("LoadOBJFile", Write("bad.obj", text).c_str(), 0, block), -1.0f);
  // 63 characters plus the terminator fill the 64 bytes. The cut drops the end of the message: the
  // first warning is still at the front, and the error that stopped the read may not be visible.
  EXPECT_EQ(block.Text().size(), 63u);
  EXPECT_EQ(block.Text().rfind("Line \"bad line 0\" in ", 0), 0u) << block.Text();
}

// A null path is a request to unload, not an error, hence 0 where a missing file gives -1.
TEST_F(OBJCommands, LoadWithoutAPathDeletesTheCurrentModel) {
  ASSERT_EQ(Load(kModel), 3.0f);
  EXPECT_EQ(Call("LoadOBJFile", nullptr), 0.0f);
  EXPECT_EQ(gOBJModel, nullptr);
  EXPECT_EQ(Info("vertexCount"), 0.0f);
  EXPECT_EQ(Call("FreeOBJModel", nullptr), 0.0f);  // also without a model
}

TEST_F(OBJCommands, AFileWithoutFacesHasVerticesAndNoGroups) {
  // A successful load returns the number of groups, so 0 here is a success and must not be taken
  // for a failure, which is -1.
  EXPECT_EQ(Load("v 0 0 0\nv 1 0 0\n"), 0.0f);
  EXPECT_EQ(Info("vertexCount"), 2.0f);
  EXPECT_EQ(Info("groupCount"), 0.0f);
}

// Keywords must match exactly, including case and trailing spaces. An unknown one gives 0, which a
// caller can't tell from a real count of 0.
TEST_F(OBJCommands, InfoGivesTheCountsAndZeroForAnythingElse) {
  ASSERT_EQ(Load(kModel), 3.0f);
  EXPECT_EQ(Info("vertexCount"), 6.0f);
  EXPECT_EQ(Info("faceCount"), 5.0f);
  EXPECT_EQ(Info("groupCount"), 3.0f);
  EXPECT_EQ(Info("smoothGroupCount"), 2.0f);
  for (const char* other : {"VertexCount", "vertexCount ", "count", ""}) {
    EXPECT_EQ(Info(other), 0.0f) << other;
  }
  EXPECT_EQ(Info(nullptr), 0.0f);
}

// Indices are 1-based and lose their fraction, so 2.7 names group 2. The value 0.5 is the odd
// case: "name" refuses it with -1, while "vertexCount" answers 0. Group 2, "body", uses vertices 2
// to 6, hence its count of 5.
TEST_F(OBJCommands, GroupInfoChecksTheIndexBeforeTheKeyword) {
  ASSERT_EQ(Load(kModel), 3.0f);
  const struct {
    const char* text;
    double value;
    float result;
    const char* name;
  } cases[] = {
      {"name", 1, 0, "default"},      {"name", 2.7, 0, "body"},       {"name", 3, 0, "arm"},
      {"name", 0.5, -1, nullptr},     {"name", 4, -1, nullptr},       {"name", 0, -1, nullptr},
      {"name", -1, -1, nullptr},      {"name", kNaN, -1, nullptr},    {"vertexCount", 0.5, 0, nullptr},
      {"vertexCount", 2, 5, nullptr}, {"vertexCount", 1, 3, nullptr}, {"vertexCount", 4, -1, nullptr},
      {"Name", 1, -1, nullptr},       {"count", 1, -1, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh block for each case keeps a name written by an earlier one from passing the check.
    Mem1 mem1(32);
    EXPECT_EQ(CallMem1("GetOBJGroupInfo", c.text, c.value, mem1), c.result) << c.text << " " << c.value;
    // A null name in the table means the block must be untouched: all 32 'x' are still there, and
    // Text() stops at the block size because there is no terminator.
    EXPECT_EQ(mem1.Text(), c.name != nullptr ? c.name : std::string(32, 'x')) << c.text << " " << c.value;
  }
  // -2 is kept for a name that has nowhere to go, whether mem1 is null or has size 0; a bad index,
  // keyword or model gives -1.
  EXPECT_EQ(Call("GetOBJGroupInfo", "name", 1), -2.0f);  // mem1 null
  Mem1 empty(0);
  EXPECT_EQ(CallMem1("GetOBJGroupInfo", "name", 1, empty), -2.0f);
  Mem1 small(4);
  // A name too long for the block is cut and still reported as success: four bytes hold "def" and
  // the terminator.
  EXPECT_EQ(CallMem1("GetOBJGroupInfo", "name", 1, small), 0.0f);
  EXPECT_EQ(small.Text(), "def");
  EXPECT_EQ(Call("GetOBJGroupInfo", nullptr, 1), -1.0f);
  Call("FreeOBJModel", nullptr);
  Mem1 mem1(32);
  EXPECT_EQ(CallMem1("GetOBJGroupInfo", "name", 1, mem1), -1.0f);
}

// The count runs from the lowest to the highest vertex index used, not over the distinct vertices.
// The face 11 12 41 touches three vertices but gives 41 - 11 + 1 = 31.
TEST_F(OBJCommands, GroupVertexCountIsTheSpanOfItsFaces) {
  std::string text;
  for (int i = 0; i < 41; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  text += "g wide\nf 11 12 41\n";
  ASSERT_EQ(Load(text), 1.0f);
  EXPECT_EQ(Call("GetOBJGroupInfo", "vertexCount", 1), 31.0f);
}

// "count" ignores the value, so -7 does no harm. "value" takes a 1-based position with the
// fraction dropped: 2.5 gives the second number, 9. The "s off" faces add no entry, which is why
// position 3 is already out of range.
TEST_F(OBJCommands, SmoothGroupInfoGivesTheNumbersInOrderOfAppearance) {
  ASSERT_EQ(Load(kModel), 3.0f);
  const struct {
    const char* text;
    double value;
    float result;
  } cases[] = {
      {"count", 0, 2},    {"count", -7, 2}, {"value", 1, 3},     {"value", 2.5, 9}, {"value", 3, -1},
      {"value", 0.5, -1}, {"value", 0, -1}, {"value", kNaN, -1}, {"Count", 0, -1},  {nullptr, 1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("GetOBJSmoothGroupInfo", c.text, c.value), c.result)
        << (c.text ? c.text : "(null)") << " " << c.value;
  }
  Call("FreeOBJModel", nullptr);
  EXPECT_EQ(Call("GetOBJSmoothGroupInfo", "count", 0), -1.0f);
}

TEST_F(OBJCommands, ExportRefusesWhatItCannotWrite) {
  ASSERT_EQ(Load(kModel), 3.0f);
  const std::string out = dir.File("out.obj");
  // The model has three groups, so 4 is the first index past the end.
  EXPECT_EQ(Call("ExportOBJGroup", out.c_str(), 4), -1.0f);
  EXPECT_EQ(Call("ExportOBJGroup", nullptr, 1), -1.0f);
  EXPECT_EQ(Call("ExportOBJGroup", dir.File("no/such/folder.obj").c_str(), 0), -1.0f);
  EXPECT_EQ(Call("ExportOBJSmoothGroup", out.c_str(), 3), -1.0f);
  // Zero is refused here, unlike in ExportOBJGroup, where it stands for the whole model.
  EXPECT_EQ(Call("ExportOBJSmoothGroup", out.c_str(), 0), -1.0f);
  EXPECT_EQ(Call("ExportOBJSmoothGroup", nullptr, 1), -1.0f);
  // The refusals must come before the file is opened, or an empty out.obj would be left behind.
  EXPECT_FALSE(kvltest::Exists(out));
  Call("FreeOBJModel", nullptr);
  EXPECT_EQ(Call("ExportOBJGroup", out.c_str(), 0), -1.0f);
  EXPECT_EQ(Call("ExportOBJSmoothGroup", out.c_str(), 1), -1.0f);
  EXPECT_FALSE(kvltest::Exists(out));
}

TEST_F(OBJCommands, FlipMirrorsAtXZeroAndTwiceRestoresEveryBit) {
  ASSERT_EQ(Load("v 0 0 0\nv 1.5 2 3\nv -0.1 1 0\nf 1 2 3\n"), 1.0f);
  // This reference is read again after both flips, so the test relies on the flip changing the
  // vertex array in place.
  const WavefrontOBJ::OBJVectorArray& v = *gOBJModel->vertices;
  const float before[] = {v[0].x, v[1].x, v[2].x};
  ASSERT_EQ(Call("FlipOBJModel", nullptr), 0.0f);
  // Flipping the sign turns 0 into -0, which still equals 0. Computing 0 - x would give +0 and
  // lose the sign, so the sign bit is checked separately.
  EXPECT_TRUE(std::signbit(v[0].x));
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(v[1].x, -1.5f);
  EXPECT_EQ(v[1].y, 2.0f);
  // The stored face centre has to follow the vertices: (0 - 1.5 + 0.1) / 3 = -1.4 / 3.
  EXPECT_FLOAT_EQ((*gOBJModel->faces)[0].center.x, -1.4f / 3.0f);
  ASSERT_EQ(Call("FlipOBJModel", nullptr), 0.0f);
  for (int i = 0; i < 3; ++i) {
    // Compared as bits because == treats -0 and +0 as equal and would miss a zero whose sign was
    // not restored.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v[i].x), std::bit_cast<std::uint32_t>(before[i])) << i;
  }
  Call("FreeOBJModel", nullptr);
  EXPECT_EQ(Call("FlipOBJModel", nullptr), -1.0f);
}

// The result tells the causes apart: -1 for no path or no current model, -2 for a file that can't
// be read, -3 for a different vertex count. After the failures the old positions must still be
// there, so vertex 5 keeps x = 2.
TEST_F(OBJCommands, ReplaceVerticesTakesThePositionsOfAFileOfTheSameCount) {
  ASSERT_EQ(Load(kvltest::kTwoQuads), 2.0f);
  const float normalZ = (*gOBJModel->faces)[0].normal.z;
  std::string moved, oneMore;
  for (int i = 0; i < 6; ++i) moved += "v " + std::to_string(i) + " 5 7\n";
  oneMore = moved + "v 9 9 9\n";
  EXPECT_EQ(Call("ReplaceOBJVertices", Write("more.obj", oneMore).c_str()), -3.0f);
  EXPECT_EQ((*gOBJModel->vertices)[5].x, 2.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", ""), -1.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", nullptr), -1.0f);
  EXPECT_EQ(Call("ReplaceOBJVertices", dir.File("missing.obj").c_str()), -2.0f);
  // The face names vertices 2 and 3, which this file lacks, so the read itself fails before any
  // counts are compared.
  EXPECT_EQ(Call("ReplaceOBJVertices", Write("bad.obj", "v 0 0 0\nf 1 2 3\n").c_str()), -2.0f);
  EXPECT_EQ((*gOBJModel->vertices)[5].x, 2.0f);

  EXPECT_EQ(Call("ReplaceOBJVertices", Write("moved.obj", moved).c_str()), 0.0f);
  EXPECT_EQ(Info("vertexCount"), 6.0f);
  EXPECT_EQ((*gOBJModel->vertices)[5].x, 5.0f);
  EXPECT_EQ((*gOBJModel->vertices)[5].z, 7.0f);
  // Faces, groups and their stored normals stay as they were.
  EXPECT_EQ(Info("groupCount"), 2.0f);
  EXPECT_EQ((*gOBJModel->faces)[1].vertexIndex[2], 5u);
  // The new points all lie on the line y = 5, z = 7, where a recomputed normal would have no
  // direction. An equal value therefore shows that the stored one was kept.
  EXPECT_EQ((*gOBJModel->faces)[0].normal.z, normalZ);
  Call("FreeOBJModel", nullptr);
  EXPECT_EQ(Call("ReplaceOBJVertices", dir.File("moved.obj").c_str()), -1.0f);
}

// The output path goes in through mem1. Numbers come out with six significant digits: 0.1234567 *
// 2 = 0.2469134 is written as 0.246913. Lines other than "v" pass through unchanged.
TEST_F(OBJCommands, ScaleRewritesTheVertexLinesIntoTheOutputPath) {
  const std::string in = Write("in.obj", "# model\nv 1 2 3\nv 0.1234567 0 0\nvt 0.5 0.5\nf 1 2 1\n");
  const std::string out = dir.File("out.obj");
  Mem1 outPath(out, 256);
  EXPECT_EQ(CallMem1("ScaleOBJModel", in.c_str(), 2, outPath), 0.0f);
  EXPECT_EQ(kvltest::ReadText(out),
            "# Resized by Vintrel plugin for Kalvor\n# model\nv 2 4 6\nv 0.246913 0 0\n"
            "vt 0.5 0.5\nf 1 2 1\n");
  // A factor of 0 leaves the size as it is instead of collapsing the model to a point; the
  // coordinates are still rounded to six digits.
  EXPECT_EQ(CallMem1("ScaleOBJModel", in.c_str(), 0, outPath), 0.0f);
  EXPECT_NE(kvltest::ReadText(out).find("\nv 1 2 3\nv 0.123457 0 0\n"), std::string::npos);
  // The output may be the input itself.
  Mem1 same(in, 256);
  // This works because the input is fully read before the output is opened for writing.
  EXPECT_EQ(CallMem1("ScaleOBJModel", in.c_str(), 10, same), 0.0f);
  EXPECT_NE(kvltest::ReadText(in).find("\nv 10 20 30\n"), std::string::npos);
}

// -1 reports a problem with the input and -2 one with the output path.
TEST_F(OBJCommands, ScaleFailsWithoutAnInputOrAnOutput) {
  const std::string in = Write("in.obj", "v 1 2 3\n");
  const std::string out = dir.File("out.obj");
  Mem1 outPath(out, 256);
  EXPECT_EQ(CallMem1("ScaleOBJModel", nullptr, 2, outPath), -1.0f);
  EXPECT_EQ(CallMem1("ScaleOBJModel", dir.File("missing.obj").c_str(), 2, outPath), -1.0f);
  EXPECT_EQ(Call("ScaleOBJModel", in.c_str(), 2), -2.0f);
  // A path with no terminator inside its block is no path at all.
  Mem1 unterminated(static_cast<std::int32_t>(out.size()));
  // Copies the path without its terminator; the block is exactly as long as the path, so a reader
  // that ignores the size would run past its end.
  std::memcpy(unterminated.get(), out.data(), out.size());
  EXPECT_EQ(CallMem1("ScaleOBJModel", in.c_str(), 2, unterminated), -2.0f);
  Mem1 noFolder(dir.File("no/such/out.obj"), 256);
  EXPECT_EQ(CallMem1("ScaleOBJModel", in.c_str(), 2, noFolder), -2.0f);
  EXPECT_FALSE(kvltest::Exists(out));
  EXPECT_EQ(kvltest::ReadText(in), "v 1 2 3\n");
}

// The input is readable and the call fails for want of an output path. LeanWriteOBJ is given just
// a path and writes lines kept from an earlier read, so lines left over from the failed call would
// end up in this file.
TEST_F(OBJCommands, AFailedScaleKeepsNoLinesForALaterWrite) {
  const std::string in = Write("in.obj", "v 1 2 3\n");
  EXPECT_EQ(Call("ScaleOBJModel", in.c_str(), 2), -2.0f);
  const std::string out = dir.File("out.obj");
  EXPECT_FALSE(LeanWriteOBJ(out.c_str()));
  EXPECT_FALSE(kvltest::Exists(out));
}

// The destination is rewritten with the source's positions gathered at the top, ahead of "g x"
// that used to stand between them. Its own comment line is dropped, and the source's face line is
// not carried over.
TEST_F(OBJCommands, SwapVerticesCarriesThePositionsIntoTheDestination) {
  const std::string src = Write("src.obj", "v 5 5 5\nf 1 1 1\nv 6 6 6\n");
  const std::string dst = Write("dst.obj", "# a\nv 0 0 0\ng x\nv 1 1 1\nf 1 2\n");
  Mem1 dstPath(dst, 256);
  EXPECT_EQ(CallMem1("SwapVertices", src.c_str(), 0, dstPath), 0.0f);
  EXPECT_EQ(kvltest::ReadText(dst),
            "# written by Marrowgate plugin for Kalvor\nv 5 5 5\nv 6 6 6\ng x\nf 1 2\n");
}

// Read back with the library's reader, every face of a destination with
// absolute, relative and mixed corners names the vertices it named before,
// which now stand where the source's vertices stood.
TEST_F(OBJCommands, SwapVerticesKeepsTheFacesOfRelativeCorners) {
  std::string src, dst;
  for (int i = 0; i < 6; ++i) src += "v " + std::to_string(i + 10) + " 0 0\n";
  // Relative corners count back from the vertices read so far: with four, -4 -2 -1 means 1 3 4;
  // with six, -2 -1 4 means 5 6 4. Once the vertex lines move to the top, an unchanged -4 would
  // count from six and mean 3.
  dst =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nv 0 1 0\nf -4 -2 -1\n"
      "v 0 0 1\nv 1 0 1\nf -2 -1 4\n";
  // The corners every face names, as the reader resolved them.
  const auto faceCorners = [&](const std::string& path) {
    std::vector<std::vector<std::uint32_t>> corners;
    WavefrontOBJ::OBJModel model(true);
    EXPECT_TRUE(model.read(path, false)) << model.message;
    for (std::uint32_t f = 0; f < model.faces->count; ++f) {
      const WavefrontOBJ::OBJFace& face = (*model.faces)[f];
      corners.emplace_back(face.vertexIndex, face.vertexIndex + face.vertexCount);
    }
    return corners;
  };
  const std::string dstPath = Write("dst.obj", dst + "vt 0 0\n");
  const auto before = faceCorners(dstPath);
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_EQ(before.size(), 3u);
  Mem1 mem1(dstPath, 256);
  ASSERT_EQ(CallMem1("SwapVertices", Write("src.obj", src).c_str(), 0, mem1), 0.0f);
  EXPECT_EQ(faceCorners(dstPath), before);
  // The reader refuses a corner past the vertices so far; so does the swap.
  const std::string bad =
      Write("bad.obj", "v 0 0 0\nf -1 -2 -3\nv 0 0 0\nv 0 0 0\nv 0 0 0\nv 0 0 0\nv 0 0 0\n");
  Mem1 badPath(bad, 256);
  // Both files have six vertices, so the count is not what fails: one vertex precedes the face,
  // and -2 and -3 reach back before it.
  EXPECT_EQ(CallMem1("SwapVertices", Write("src.obj", src).c_str(), 0, badPath), -1.0f);
}

// -2 means a path is missing or unusable, -1 that the two files don't fit together. The mismatch
// must be found before the destination is opened for writing, or its old contents would be lost.
TEST_F(OBJCommands, SwapVerticesFailsWithoutTouchingAFile) {
  const std::string src = Write("src.obj", "v 5 5 5\nv 6 6 6\n");
  const std::string dst = Write("dst.obj", "v 0 0 0\nf 1 1 1\n");
  Mem1 dstPath(dst, 256);
  EXPECT_EQ(Call("SwapVertices", src.c_str(), 0), -2.0f);
  EXPECT_EQ(CallMem1("SwapVertices", nullptr, 0, dstPath), -2.0f);
  Mem1 unterminated(static_cast<std::int32_t>(dst.size()));
  std::memcpy(unterminated.get(), dst.data(), dst.size());
  EXPECT_EQ(CallMem1("SwapVertices", src.c_str(), 0, unterminated), -2.0f);
  EXPECT_EQ(CallMem1("SwapVertices", src.c_str(), 0, dstPath), -1.0f);  // 2 against 1
  EXPECT_EQ(kvltest::ReadText(dst), "v 0 0 0\nf 1 1 1\n");
  EXPECT_EQ(kvltest::ReadText(src), "v 5 5 5\nv 6 6 6\n");
}

}  // namespace
