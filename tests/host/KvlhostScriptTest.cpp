// kvlhost end to end: scripts, -e calls, the printed results and mem1, and
// the exit statuses for broken scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/HostRun.h"
#include "support/TestFiles.h"

namespace {

TEST(KvlhostScript, PrintsEachCallWithItsShortestFloat) {
  const HostRun run = RunHost("-e Version -e 'SetThumbnail width 2.9' -e 'SetThumbnail \"Width\" 3'");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "Version -> 1.55\nSetThumbnail -> 0\nSetThumbnail -> -1\n");
}

TEST(KvlhostScript, RunsAScriptFromStandardInputWithCommentsAndBlankLines) {
  const HostRun run = RunHost("run -",
                              "# thumbnails\n\n  SetThumbnail height -5   # negative is stored\r\n"
                              "SetThumbnail - 4\nSetThumbnail \"he\\\\ight\" 1 -\n");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "SetThumbnail -> 0\nSetThumbnail -> -1\nSetThumbnail -> -1\n");
}

TEST(KvlhostScript, RefusesBrokenScriptsBeforeRunningAnyCall) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"Version\nNoSuchCommand\n", "-:2: unknown command \"NoSuchCommand\""},
      {"Version\nSetThumbnail width abc\n", "-:2: value \"abc\" is not a number"},
      {"SetThumbnail \"width 3\n", "-:1: unterminated string"},
      {"SetThumbnail width 3 x y\n", "-:1: more than three arguments"},
      {"SetThumbnail \"a\\q\"\n", "-:1: bad escape"},
  };
  for (const auto& c : cases) {
    const HostRun run = RunHost("run -", c.script);
    EXPECT_EQ(run.exitStatus, 2) << c.script;
    EXPECT_EQ(run.out, "") << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(KvlhostScript, ReportsALibraryThatCannotBeLoaded) {
  const HostRun run = RunHost("--plugin /nonexistent/libnothing.so -e Version");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.err.find("cannot load plug-in"), std::string::npos) << run.err;
}

TEST(KvlhostScript, RefusesAMem1TextLargerThanTheBlock) {
  const HostRun run = RunHost("--mem1-size 4 -e 'Version - 0 abcd'");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.err.find("does not fit"), std::string::npos) << run.err;
}

// mem1 both ways: a given text reaches the command (SwapVertices reads its
// destination there), "-" passes a null block, a text the command writes is
// shown escaped and cut to --mem1-size, and an unchanged block shows nothing.
TEST(KvlhostScript, Mem1CarriesTextToAndFromTheCommand) {
  const kvltest::TempFolder folder("kvlhost-mem1");
  const std::string& dir = folder.path();
  const std::string parts = std::string(KVL_FIXTURES) + "/host/parts.obj";
  const std::string copy = dir + "/copy.obj";
  std::filesystem::copy_file(parts, copy);
  const std::string script = "SwapVertices \"" + parts + "\" 0 \"" + copy +
                             "\"\n"
                             "SwapVertices \"" +
                             parts +
                             "\" 0 -\n"
                             "Version - 0 \"a\\\"b\"\n"
                             "LoadOBJFile \"/nonexistent-kvl/a\\\"b\\\\c.obj\"\n"
                             "LoadOBJFile /nonexistent-kvl/x.obj 0 -\n";
  const HostRun run = RunHost("run -", script);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "SwapVertices -> 0\nSwapVertices -> -2\nVersion -> 1.55\n"
            "LoadOBJFile -> -1\n  mem1: \"OBJ file not found: /nonexistent-kvl/a\\\"b\\\\c.obj\"\n"
            "LoadOBJFile -> -1\n");

  const HostRun cut = RunHost("--mem1-size 8 -e 'LoadOBJFile /nonexistent-kvl/x.obj'");
  EXPECT_EQ(cut.exitStatus, 0) << cut.err;
  EXPECT_EQ(cut.out, "LoadOBJFile -> -1\n  mem1: \"OBJ fil\"\n");
}

// Any double reaches the command: NaN and infinities are refused by the
// integer setting, not by the script reader.
TEST(KvlhostScript, NonFiniteValuesAreNumbers) {
  const HostRun run =
      RunHost("-e 'SetThumbnail width nan' -e 'SetThumbnail height -inf' -e 'SetThumbnail width +4'");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "SetThumbnail -> -1\nSetThumbnail -> -1\nSetThumbnail -> 0\n");
}

TEST(KvlhostScript, AMissingScriptFileIsAnError) {
  const HostRun run = RunHost("run /nonexistent/script.kvl");
  EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
