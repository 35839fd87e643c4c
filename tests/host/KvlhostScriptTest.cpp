// kvlhost end to end: scripts, -e calls, the printed results and mem1, and
// the exit statuses for broken scripts.
#include <gtest/gtest.h>

#include <string>

#include "host/HostRun.h"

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
  const struct { const char* script; const char* message; } cases[] = {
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

TEST(KvlhostScript, AMissingScriptFileIsAnError) {
  const HostRun run = RunHost("run /nonexistent/script.kvl");
  EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
