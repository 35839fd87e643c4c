/*
 * Checks the text OBJModel's writers produce and what they leave on disk when they fail. Models
 * are read from fixture files or built in memory, written into a temporary folder that belongs to
 * the test, and compared with stored files, literal lines or, for numbers, the C library's own
 * formatting. Some tests also read the output back or extract a group as a model of its own.
 * Failures are provoked through state outside the fixture object: the file-replacement seam, the
 * slice seam and the block allocation hook. Each is set just before the calls it should affect and
 * has to be put back afterwards, since later tests may run in the same process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "obj/OBJBlockArray.h"
#include "obj/OBJModel.h"
#include "obj/lean/LeanOBJ.h"
#include "obj/write/OBJSliceWriter.h"
#include "support/CommaLocale.h"
#include "support/TestFiles.h"
#include "system/SysReplaceFile.h"

namespace fs = std::filesystem;
using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

namespace {

const fs::path kWriterFixtures = fs::path(KVL_FIXTURES) / "obj" / "writer";

using kvltest::Lines;
using kvltest::ReadText;
using kvltest::WriteText;

// The prefix decides how much is picked: "v " with its space leaves out "vt" and "vn" lines, while
// "usemtl" without one also catches the bare keyword. A line shorter than the prefix never
// matches.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> picked;
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, prefix.size(), prefix) == 0) picked.push_back(line);
  }
  return picked;
}

// A failed read is recorded with the model's message but does not stop the test, so the caller
// still gets a model, possibly an incomplete one.
std::unique_ptr<OBJModel> Read(const fs::path& path, bool strict = false) {
  auto model = std::make_unique<OBJModel>(true);
  EXPECT_TRUE(model->read(path.string(), strict)) << model->message;
  return model;
}

// One entry per face in face order; -1 stands for a face without a material.
std::vector<std::int32_t> Materials(const OBJModel& model) {
  std::vector<std::int32_t> materials;
  for (std::uint32_t f = 0; f < model.faces->count; ++f) materials.push_back((*model.faces)[f].materialIndex);
  return materials;
}

// A model holding only the given vertex positions.
std::unique_ptr<OBJModel> VerticesOnly(const std::vector<float>& xs) {
  auto model = std::make_unique<OBJModel>(true);
  for (float x : xs) model->vertices->push_back(OBJVector{x, 0.0f, 0.0f, 1.0f});
  return model;
}

// GoogleTest builds a new fixture object for each test, so no test sees files from another test's
// folder member.
class OBJWriterTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test early, so an armed write or close failure
  // cannot reach the next test.
  void TearDown() override { Sys_ReplaceDisarmTestSeam(); }

  // The whole model in face order, as text.
  std::string Written(const OBJModel& model, bool faceOrder = true, const char* library = nullptr) {
    // Each call replaces the same written.obj. The round-trip test relies on the name and reads
    // that file back after calling this.
    const std::string path = folder.File("written.obj");
    EXPECT_TRUE(model.write(path.c_str(), faceOrder, library));
    return ReadText(path);
  }

  // The x coordinate text of each vertex line.
  std::vector<std::string> WrittenXs(const std::vector<float>& xs) {
    std::vector<std::string> texts;
    // For "v 0.500000 0.00000 0.00000 " the search from position 2 finds the space at 10, so 10 -
    // 2 = 8 characters are taken: "0.500000".
    for (const std::string& line : LinesStartingWith(Written(*VerticesOnly(xs)), "v ")) {
      texts.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return texts;
  }

  kvltest::TempFolder folder{"kvl-objwriter"};
};

TEST_F(OBJWriterTest, TriangleModelGivesTheTenLines) {
  const auto model = Read(kWriterFixtures / "triangle.obj");
  EXPECT_EQ(Written(*model), ReadText(kWriterFixtures / "triangle-written.obj"));
}

// The exponent X of the value, once rounded to six digits, picks the form: exponent notation when
// X < -4 or X >= 6, otherwise 5 - X decimals. So 100000 has X = 5, no decimals and a bare point,
// while 9.999996e-5 first rounds up to 1.00000e-04, which makes X = -4 and gives nine decimals,
// "0.000100000".
TEST_F(OBJWriterTest, CoordinatesHaveSixDigitsAndAForcedPoint) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.00000"},
      {-0.0f, "-0.00000"},
      {1.0f, "1.00000"},
      {0.5f, "0.500000"},
      {-12.25f, "-12.2500"},
      {1.5f, "1.50000"},
      {100000.0f, "100000."},
      {999999.0f, "999999."},
      {999999.5f, "1.00000e+06"},  // rounds up into exponent notation
      {1234567.0f, "1.23457e+06"},
      {1000005.0f, "1.00000e+06"},  // a tie goes to the even digit
      {1.015625f, "1.01562"},       // exactly halfway as well
      {1.046875f, "1.04688"},
      {123456.7f, "123457."},
      {0.1f, "0.100000"},
      {0.0001f, "0.000100000"},
      {0.000123456789f, "0.000123457"},
      {9.9999e-5f, "9.99990e-05"},
      {9.999996e-5f, "0.000100000"},
      {1e-5f, "1.00000e-05"},
      {-3.4028235e38f, "-3.40282e+38"},
      {1e-45f, "1.40130e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  std::vector<float> values;
  // All cases go into one model, so the vertex line at position i belongs to case i.
  for (const auto& c : cases) values.push_back(c.value);
  const std::vector<std::string> texts = WrittenXs(values);
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
  ASSERT_EQ(texts.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(texts[i], cases[i].text) << "case " << i;
}

// The C library's "%#g" is the reference for the form, checked on random bit
// patterns of every magnitude. One known slip of glibc is left out: values
// from 999999.5 to just below 1e6 round up to 1e6, for which it prints
// "1.e+06" where the rule asks for "1.00000e+06" (pinned in the table above).
TEST_F(OBJWriterTest, CoordinatesMatchTheCLibraryOnRandomFloats) {
  // snprintf takes its decimal point from the process locale, so the reference text is only valid
  // with "C" in force.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // The fixed seed gives the same sequence on every run, so a reported mismatch can be reproduced.
  std::mt19937 random(20240607);
  std::vector<float> values;
  while (values.size() < 200000) {
    // The mask 0x807FFFFF keeps the sign and fraction bits, and the new exponent field lies
    // between 105 and 149. With the bias of 127 that gives magnitudes from 2^-22 to just below
    // 2^23. The other draws keep all their bits, so subnormals, infinities and NaNs are possible
    // there.
    std::uint32_t bits = random();
    // Half of the draws in the range of everyday coordinates.
    if (values.size() % 2 == 0) bits = (bits & 0x807FFFFF) | ((105u + bits % 45u) << 23);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // A skipped draw does not grow the list, so the next one is made for the same half and the
    // total still reaches 200000.
    if (std::fabs(value) >= 999999.5f && std::fabs(value) < 1e6f) continue;
    values.push_back(value);
  }
  const std::vector<std::string> texts = WrittenXs(values);
  ASSERT_EQ(texts.size(), values.size());
  int mismatches = 0;
  // Stops after ten mismatches, so that a broad formatting error does not flood the log.
  for (std::size_t i = 0; i < values.size() && mismatches < 10; ++i) {
    char expected[64];
    // The widening to double is exact, so both sides format the same value.
    std::snprintf(expected, sizeof expected, "%#g", static_cast<double>(values[i]));
    if (texts[i] != expected) {
      ++mismatches;
      ADD_FAILURE() << "value " << values[i] << ": " << texts[i] << " instead of " << expected;
    }
  }
}

// A host process may switch to a locale with a decimal comma; files must not
// change.
TEST_F(OBJWriterTest, NumbersIgnoreTheProcessLocale) {
  // Declared outside the block so that the results outlive the comma locale and are checked after
  // its scope has ended.
  std::vector<std::string> texts;
  bool leanRead = false;
  {
    const kvltest::CommaLocale comma;
    // The skip returns from the test at once, so nothing below runs on a machine without such a
    // locale.
    if (!comma.active()) GTEST_SKIP() << kvltest::CommaLocale::kWhy;
    texts = WrittenXs({0.5f, -12.25f, 1234567.0f, 1e-5f});
    const std::string lean = folder.File("lean.obj");
    WriteText(lean, "v 1.25 -0.5 1e-5\n");
    // The second argument scales the coordinates: 1.25, -0.5 and 1e-5 must come out as 2.5, -1 and
    // 2e-05. A reader that stopped at the point under a comma locale would lose the fractions.
    leanRead = LeanReadOBJ(lean.c_str(), 2);
  }

  EXPECT_EQ(texts, (std::vector<std::string>{"0.500000", "-12.2500", "1.23457e+06", "1.00000e-05"}));
  ASSERT_TRUE(leanRead);
  ASSERT_EQ(inOBJ.size(), 2u);
  EXPECT_EQ(inOBJ.lines()[1], "v 2.5 -1 2e-05");
  // inOBJ is shared state that outlives the test, so the lines read here are dropped.
  inOBJ.clear();
}

// In face order each face is written once, staying under the current group while it belongs to it
// and otherwise going under its first group. By groups, a face listed in two groups is written
// under both.
TEST_F(OBJWriterTest, FaceOrderFollowsGroupChangesAndByGroupsRepeatsSharedFaces) {
  const auto model = Read(kWriterFixtures / "groups.obj");
  EXPECT_EQ(Written(*model, true), ReadText(kWriterFixtures / "groups-face-order.obj"));
  EXPECT_EQ(Written(*model, false), ReadText(kWriterFixtures / "groups-by-groups.obj"));
}

TEST_F(OBJWriterTest, ModelWithoutFacesGetsTheDefaultGroup) {
  const auto model = VerticesOnly({1.0f});
  model->textureCoords->push_back(OBJVector{0.5f, 0.25f, 0.0f, 1.0f});
  model->normals->push_back(OBJVector{0.0f, 0.0f, 1.0f, 1.0f});
  const std::vector<std::string> lines = Lines(Written(*model));
  // Five header comments, one line each for v, vt and vn, and the group line make nine; no library
  // was given, so there is no "mtllib" line. The fourth component of each vector is not written.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
            (std::vector<std::string>{"v 1.00000 0.00000 0.00000 ", "vt 0.500000 0.250000 0.00000 ",
                                      "vn 0.00000 0.00000 1.00000 ", "g default"}));
}

TEST_F(OBJWriterTest, CornerFormsFollowTheFaceFlags) {
  // The counts of 10, 5 and 7 make the stored indices 9, 4 and 6 the last valid ones. They print
  // as 10, 5 and 7, since the file counts from 1.
  auto model = VerticesOnly(std::vector<float>(10, 0.0f));
  for (int i = 0; i < 5; ++i) model->textureCoords->push_back(OBJVector{});
  for (int i = 0; i < 7; ++i) model->normals->push_back(OBJVector{});
  const struct {
    bool texture, normal;
    const char* line;
  } forms[] = {{true, true, "f 10/5/7 1/1/1"},
               {false, true, "f 10//7 1//1"},
               {true, false, "f 10/5 1/1"},
               {false, false, "f 10 1"}};
  for (const auto& form : forms) {
    OBJFace face;
    face.addVertex(9, 4, 6, form.texture, form.normal);
    face.addVertex(0, 0, 0, form.texture, form.normal);
    ASSERT_TRUE(model->addFace(face));
  }
  OBJFace wide;
  // These indices print with 1, 3, 7 and 10 digits. The last is the largest 32-bit value, so
  // adding 1 must happen in a wider type: in 32 bits it would wrap to 0 instead of giving
  // 4294967296.
  for (const std::uint32_t v : {8u, 99u, 999999u, 4294967295u}) wide.addVertex(v, 0, 0, false, false);
  ASSERT_TRUE(model->faces->push_back(wide));  // indices beyond the vertices: printed only
  std::vector<std::string> expected;
  for (const auto& form : forms) expected.emplace_back(form.line);
  expected.emplace_back("f 9 100 1000000 4294967296");
  EXPECT_EQ(LinesStartingWith(Written(*model), "f "), expected);
}

TEST_F(OBJWriterTest, MaterialSwitchesOnlyWhereTheMaterialChanges) {
  const auto model = Read(kWriterFixtures / "materials.obj");
  ASSERT_EQ(Materials(*model), (std::vector<std::int32_t>{0, 0, 1, 1, 0}));
  const std::vector<std::string> tail(Lines(Written(*model)));
  // The last nine lines are one group line, three material switches and five faces. Going back to
  // the first material needs its name again, because only the material last written counts.
  EXPECT_EQ(std::vector<std::string>(tail.end() - 9, tail.end()),
            (std::vector<std::string>{"g a", "usemtl skin", "f 1 2 3", "f 1 2 3", "usemtl bone", "f 1 2 3",
                                      "f 1 2 3", "usemtl skin", "f 1 2 3"}));
}

// Faces without a material after faces with one read back without a material,
// in either reading mode and either face order.
TEST_F(OBJWriterTest, FacesWithoutMaterialSurviveTheRoundTrip) {
  const auto model = Read(kWriterFixtures / "materials-none.obj");
  const std::vector<std::int32_t> expected{-1, 0, -1, -1, 1, 1, -1};
  ASSERT_EQ(Materials(*model), expected);
  // The "mtllib" line names the library without a folder, so a copy is placed beside written.obj
  // for the reader to find.
  fs::copy_file(kWriterFixtures / "two.mtl", folder.File("two.mtl"));
  for (const bool faceOrder : {true, false}) {
    // No material is in force at the start of a run, so the first face, with -1, needs no switch.
    // The later changes to 0, -1, 1 and -1 give the four expected lines, where a bare "usemtl"
    // means no material.
    const std::string text = Written(*model, faceOrder, "two.mtl");
    // Written by groups, group b starts a new run and names its material again.
    std::vector<std::string> switches{"usemtl skin", "usemtl", "usemtl bone", "usemtl"};
    if (!faceOrder) switches.insert(switches.begin() + 3, "usemtl bone");
    EXPECT_EQ(LinesStartingWith(text, "usemtl"), switches);
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(faceOrder ? "face order" : "by groups") + (strict ? ", strict" : ""));
      const auto back = Read(folder.File("written.obj"), strict);
      EXPECT_EQ(Materials(*back), expected);
      EXPECT_EQ(back->groupNames, model->groupNames);
    }
  }
}

TEST_F(OBJWriterTest, HeaderCountsAndMaterialLibrary) {
  const auto model = Read(kWriterFixtures / "materials.obj");
  std::ostringstream header;
  // Counts of 0 stand for the model's own totals, here 3 vertices and 5 faces. The second half
  // passes 31 and 7, which are printed as given, while the material count still comes from the
  // model.
  model->WriteHeader(header, "lib.mtl", 0, 0);
  EXPECT_EQ(header.str(),
            "# File Created by Vintrel for Kalvor\n# https://vintrel.example\n#Vertex Count 3\n"
            "#Face Count 5\n#Material Count 2\nmtllib lib.mtl\n");
  // A null library name and an empty one must both leave out the "mtllib" line.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    std::ostringstream bare;
    model->WriteHeader(bare, none, 31, 7);
    EXPECT_EQ(Lines(bare.str()),
              (std::vector<std::string>{"# File Created by Vintrel for Kalvor", "# https://vintrel.example",
                                        "#Vertex Count 31", "#Face Count 7", "#Material Count 2"}));
  }
}

// A cut-out holds only the vertices from the lowest to the highest index its faces use, and the
// faces count from the first of them. With a span starting at index 10, index 40 is written as 40
// - 10 + 1 = 31.
TEST_F(OBJWriterTest, CutOutsAreRenumberedFromTheirFirstVertex) {
  const auto model = Read(kWriterFixtures / "cutout.obj");
  ASSERT_EQ(model->groupNames, (std::vector<std::string>{"hand", "rest"}));
  const std::string hand = folder.File("hand.obj");
  const std::string seven = folder.File("seven.obj");
  ASSERT_TRUE(model->WriteGroup(hand.c_str(), 0, nullptr));
  ASSERT_TRUE(model->WriteSmoothingGroup(seven.c_str(), 7, nullptr));
  EXPECT_EQ(ReadText(hand), ReadText(kWriterFixtures / "cutout-hand.obj"));
  EXPECT_EQ(ReadText(seven), ReadText(kWriterFixtures / "cutout-s7.obj"));

  ASSERT_TRUE(model->WriteGroup(hand.c_str(), 1, "lib.mtl"));
  EXPECT_EQ(LinesStartingWith(ReadText(hand), "mtllib"), std::vector<std::string>{"mtllib lib.mtl"});
  EXPECT_EQ(LinesStartingWith(ReadText(hand), "f "), std::vector<std::string>{"f 1 2 3"});
}

TEST_F(OBJWriterTest, CutOutsWithoutASpanCreateNoFile) {
  auto model = Read(kWriterFixtures / "cutout.obj");
  OBJFace point;
  point.addVertex(5, 0, 0, false, false);
  point.smoothingGroup = 9;
  ASSERT_TRUE(model->addFace(point));
  // The fixture already has two groups, so "point" becomes group 2 and index 3 lies just past the
  // end.
  model->addFaceToGroup("point", model->faces->count - 1);

  const std::string path = folder.File("none.obj");
  EXPECT_FALSE(model->WriteGroup(path.c_str(), 2, nullptr));  // one vertex, no span
  EXPECT_FALSE(model->WriteGroup(path.c_str(), 3, nullptr));  // no such group
  EXPECT_FALSE(model->WriteSmoothingGroup(path.c_str(), 9, nullptr));
  EXPECT_FALSE(model->WriteSmoothingGroup(path.c_str(), 8, nullptr));
  EXPECT_EQ(model->ExtractGroup(2), nullptr);
  EXPECT_EQ(model->ExtractGroup(3), nullptr);
  // Refusing a cut-out must happen before the target is opened, so no empty file may appear.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(OBJWriterTest, ExtractGroupCopiesSpanAndFacesWithoutMaterials) {
  const auto model = Read(kWriterFixtures / "materials.obj");
  // The caller owns the returned model, hence the unique_ptr.
  const std::unique_ptr<OBJModel> part(model->ExtractGroup(0));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->vertices->count, 3u);
  EXPECT_EQ(part->groupNames, std::vector<std::string>{"a"});
  EXPECT_EQ(part->groups.at("a").faces, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Materials(*part), (std::vector<std::int32_t>(5, -1)));
  EXPECT_TRUE(part->materials.empty());

  const auto cutout = Read(kWriterFixtures / "cutout.obj");
  const std::unique_ptr<OBJModel> hand(cutout->ExtractGroup(0));
  ASSERT_NE(hand, nullptr);
  // The whole span is copied, indices 10 to 40, which makes 31 vertices. A face on 10, 11 and 40
  // therefore becomes 0, 1 and 30.
  ASSERT_EQ(hand->vertices->count, 31u);
  EXPECT_EQ((*hand->vertices)[0].z, (*cutout->vertices)[10].z);
  ASSERT_EQ(hand->faces->count, 3u);
  const OBJFace& face = (*hand->faces)[0];
  EXPECT_EQ(std::vector<std::uint32_t>(face.vertexIndex, face.vertexIndex + face.vertexCount),
            (std::vector<std::uint32_t>{0, 1, 30}));
  EXPECT_FALSE(face.hasTexture || face.hasNormal);
  // The face keeps its smoothing group number although the new model's smoothing group count stays
  // 0.
  EXPECT_EQ(face.smoothingGroup, 7u);
  EXPECT_EQ(hand->smoothingGroupCount, 0u);
  // Normal and centre come from the new vertex array.
  EXPECT_EQ(face.center.x, (*cutout->faces)[0].center.x);

  const std::string path = folder.File("hand.obj");
  // The extracted vertices already start at index 0, so writing the group again must give the same
  // bytes as cutting it out of the full model.
  ASSERT_TRUE(hand->WriteGroup(path.c_str(), 0, nullptr));
  EXPECT_EQ(ReadText(path), ReadText(kWriterFixtures / "cutout-hand.obj"));
}

int sAllocationsLeft = 0;
// The count is tested before it is lowered: 0 fails the first request, while 1 grants one and
// fails the next. It then stays below zero, so every later request fails until the count is set
// again.
void* FailingAfterSome(std::size_t bytes) { return sAllocationsLeft-- > 0 ? std::malloc(bytes) : nullptr; }

// The first block of the vertices, then of the faces: either failure drops the
// partial model (the leak checker sees any that is not).
TEST_F(OBJWriterTest, ExtractGroupGivesNullWhenMemoryRunsOut) {
  const auto model = Read(kWriterFixtures / "materials.obj");
  const auto saved = WavefrontOBJ::gOBJBlockAllocate;
  for (const int allowed : {0, 1}) {
    sAllocationsLeft = allowed;
    WavefrontOBJ::gOBJBlockAllocate = FailingAfterSome;
    OBJModel* part = model->ExtractGroup(0);
    // Restored before anything is checked, so that only ExtractGroup sees the failing allocator.
    WavefrontOBJ::gOBJBlockAllocate = saved;
    EXPECT_EQ(part, nullptr) << allowed << " allocations allowed";
    // Deleting null does nothing; this frees the model only if the extraction wrongly succeeded.
    delete part;
  }
}

// No writer may leave a partial file where the user's file was: not when the
// folder is missing, not when a write fails halfway, not when the close fails.
TEST_F(OBJWriterTest, FailedWritesLeaveTheOldFileIntact) {
  const auto model = Read(kWriterFixtures / "cutout.obj");
  const std::string old = "# the user's own model\nv 1 2 3\n";
  const std::string path = folder.File("model.obj");
  WriteText(path, old);
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda has its own type and the braced list could not be deduced.
  const auto writers = {
      +[](const OBJModel& m, const char* p) { return m.write(p, true, nullptr); },
      +[](const OBJModel& m, const char* p) { return m.write(p, false, "two.mtl"); },
      +[](const OBJModel& m, const char* p) { return m.WriteGroup(p, 0, nullptr); },
      +[](const OBJModel& m, const char* p) { return m.WriteSmoothingGroup(p, 7, nullptr); },
  };
  for (const auto& writer : writers) {
    EXPECT_FALSE(writer(*model, folder.File("missing/model.obj").c_str()));
    // A buffer of 100 bytes makes even this small model take several writes, so the third one
    // fails with part of the output already written. The other seam lets the writes through and
    // fails at the close.
    for (const SysReplaceTestSeam seam :
         {SysReplaceTestSeam{.failWrite = 3, .bufferSize = 100}, SysReplaceTestSeam{.failClose = true}}) {
      Sys_ReplaceArmTestSeam(seam);
      EXPECT_FALSE(writer(*model, path.c_str()));
      // Shows that the writer got as far as the write meant to fail, so the false result does not
      // come from an earlier stop.
      EXPECT_GE(Sys_ReplaceTestSeamWrites(), seam.failWrite);
      Sys_ReplaceDisarmTestSeam();
      EXPECT_EQ(ReadText(path), old);
    }
  }
  // Only model.obj may remain; a second entry would be a temporary file left behind by a failed
  // write.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// The reader cuts a line of more than 1024 bytes in two, so a model with such
// a line would read back as another model: the write fails instead, on the
// calling thread and on workers alike, and leaves the target as it was.
TEST_F(OBJWriterTest, LinesLongerThanTheReaderTakesAreRefused) {
  // Builds one triangle in a single group whose name has the given length. "g " adds two bytes, so
  // 1023 characters make a line of 1025 and 1022 one of exactly 1024.
  const auto withGroup = [](std::size_t nameLength) {
    auto model = VerticesOnly({0.0f, 1.0f, 2.0f});
    OBJFace face;
    for (std::uint32_t v = 0; v < 3; ++v) face.addVertex(v, 0, 0, false, false);
    EXPECT_TRUE(model->addFace(face));
    model->addFaceToGroup(std::string(nameLength, 'n'), 0);
    return model;
  };
  // The oversized face goes straight into the face list, as its indices lie far beyond the single
  // vertex. Each corner is a space, three ten-digit numbers and two slashes, 33 bytes, so 32
  // corners and the "f" take 1057.
  auto wideFace = VerticesOnly({0.0f});
  OBJFace wide;
  for (std::uint32_t c = 0; c < 32; ++c)
    wide.addVertex(1000000000u + c, 1000000000u, 1000000000u, true, true);
  ASSERT_TRUE(wideFace->faces->push_back(wide));  // "f", then 32 corners of 33 bytes

  const std::string old = "# the user's own model\n";
  const std::string path = folder.File("model.obj");
  for (const unsigned workers : {0u, 2u}) {
    // One vector and one face per slice splits even these tiny models into several pieces, so the
    // length check is exercised across slices both without workers and with two.
    WavefrontOBJ::OBJ_ArmSliceTestSeam({.vectorsPerSlice = 1, .facesPerSlice = 1, .workers = workers});
    // Written anew in each round, because the successful write at the end of the previous round
    // replaced it.
    WriteText(path, old);
    EXPECT_FALSE(withGroup(1023)->write(path.c_str(), true, nullptr));
    EXPECT_FALSE(withGroup(1023)->write(path.c_str(), false, nullptr));
    EXPECT_FALSE(wideFace->write(path.c_str(), true, nullptr));
    // The group name is short here, so only the library line is too long: "mtllib " is 7 bytes and
    // 7 + 1018 = 1025. With 1017 characters it just fits.
    EXPECT_FALSE(withGroup(3)->write(path.c_str(), true, std::string(1018, 'm').c_str()));
    EXPECT_EQ(ReadText(path), old) << workers;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // One byte shorter, each fits and reads back as written.
    ASSERT_TRUE(withGroup(1022)->write(path.c_str(), true, std::string(1017, 'm').c_str()));
    // The library named in the file does not exist in this folder; a non-strict read has to
    // succeed all the same.
    const auto again = Read(path);
    ASSERT_EQ(again->groupNames.size(), 1u);
    EXPECT_EQ(again->groupNames[0], std::string(1022, 'n'));
    EXPECT_EQ(again->vertices->count, 3u);
    EXPECT_EQ(again->faces->count, 1u);
    // Ends the forced slicing, so the last write below runs with the ordinary settings.
    WavefrontOBJ::OBJ_DisarmSliceTestSeam();
  }
  wide.vertexCount = 31;  // 1 + 31 * 33 = 1024 bytes
  auto fitting = VerticesOnly({0.0f});
  ASSERT_TRUE(fitting->faces->push_back(wide));
  EXPECT_TRUE(fitting->write(path.c_str(), true, nullptr));
}

}  // namespace
