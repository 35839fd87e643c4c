// The export commands through the library's exported symbols: the whole
// model, one group, one smoothing group.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "tests/plugin/OBJCommandsTestSupport.h"

namespace {

using kvltest::Call;
using kvltest::kModel;
using kvltest::kNaN;
using kvltest::OBJCommands;

// The index loses its fraction, so 0.5 counts as 0 and 1.9 as 1; NaN also falls on the whole-model
// side.
TEST_F(OBJCommands, ExportOfGroupZeroOrLessWritesTheWholeModel) {
  ASSERT_EQ(Load(kModel), 3.0f);
  for (const double value : {0.0, -1.0, 0.5, kNaN}) {
    const std::string out = dir.File("whole.obj");
    // Without this, the file of the previous round could satisfy the checks when a call writes
    // nothing.
    std::remove(out.c_str());
    EXPECT_EQ(Call("ExportOBJGroup", out.c_str(), value), 0.0f) << value;
    const std::string text = kvltest::ReadText(out);
    EXPECT_NE(text.find("#Face Count 5\n"), std::string::npos) << value;
    EXPECT_NE(text.find("g arm\n"), std::string::npos) << value;
  }
  const std::string first = dir.File("first.obj");
  EXPECT_EQ(Call("ExportOBJGroup", first.c_str(), 1.9), 0.0f);
  const std::string text = kvltest::ReadText(first);
  EXPECT_NE(text.find("#Face Count 1\n"), std::string::npos) << text;
  // The model has no "g" line before this face, so the name "default" comes from the reader.
  EXPECT_NE(text.find("g default\nf 1 2 3\n"), std::string::npos) << text;
}

// The value is a position in order of appearance: 2 picks smoothing group 9, not group 2.
TEST_F(OBJCommands, ExportOfASmoothingGroupWritesItsFaces) {
  ASSERT_EQ(Load(kModel), 3.0f);
  const std::string nine = dir.File("nine.obj");
  EXPECT_EQ(Call("ExportOBJSmoothGroup", nine.c_str(), 2), 0.0f);
  // Indices restart at the lowest vertex used: 2 5 4 becomes 1 4 3. Unused vertex 3 keeps its
  // place; packing would give 1 3 2.
  EXPECT_NE(kvltest::ReadText(nine).find("\ng 9\nf 1 4 3\n"), std::string::npos) << kvltest::ReadText(nine);
  // A value between 0 and 1 selects the faces without a smoothing group.
  const std::string none = dir.File("none.obj");
  EXPECT_EQ(Call("ExportOBJSmoothGroup", none.c_str(), 0.5), 0.0f);
  const std::string text = kvltest::ReadText(none);
  // These are the face before the first "s" line and the one after "s off".
  EXPECT_NE(text.find("#Face Count 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ng 0\n"), std::string::npos) << text;
}

}  // namespace
