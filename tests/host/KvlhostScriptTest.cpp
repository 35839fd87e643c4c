// kvlhost end to end: scripts, -e calls, the printed results and mem1, and
// the exit statuses for broken scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/HostRun.h"
#include "support/TestFiles.h"

namespace {

// A command that returns -1, as for the capitalised "Width", is a printed result and not a failure
// of the host, so the exit status stays 0.
TEST(KvlhostScript, PrintsEachCallWithItsShortestFloat) {
  const HostRun run = RunHost("-e Version -e 'SetThumbnail width 2.9' -e 'SetThumbnail \"Width\" 3'");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "Version -> 1.55\nSetThumbnail -> 0\nSetThumbnail -> -1\n");
}

// Whole results of any size print as integers, in calls and recipes alike;
// smoothing-group numbers also name the files split-groups writes.
TEST(KvlhostScript, WholeResultsPrintAsIntegers) {
  const kvltest::TempFolder dir("kvlhost-whole");
  // 2e+05 is shorter than 200000, so a purely shortest form could pick the exponent. 16777216 is 2
  // to the 24th, which a float still holds exactly.
  const std::string model =
      dir.Create("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ns 200000\nf 1 2 3\ns 16777216\nf 3 2 1\n");
  // Both queries rely on the model loaded by the first -e, so the calls must share one run and
  // keep this order. The path stands unquoted in the script text and so must hold no blanks.
  const HostRun calls = RunHost("-e 'LoadOBJFile " + model + "' -e 'GetOBJSmoothGroupInfo value 1'" +
                                " -e 'GetOBJSmoothGroupInfo value 2'");
  EXPECT_EQ(calls.exitStatus, 0) << calls.err;
  EXPECT_EQ(calls.out,
            "LoadOBJFile -> 1\nGetOBJSmoothGroupInfo -> 200000\nGetOBJSmoothGroupInfo -> 16777216\n");

  const HostRun info = RunHost("info " + kvltest::ShellQuote(model));
  EXPECT_EQ(info.exitStatus, 0) << info.err;
  EXPECT_NE(info.out.find("smoothing group 1: s 200000\n"), std::string::npos) << info.out;

  const HostRun split = RunHost("split-groups " + kvltest::ShellQuote(model) + " " +
                                kvltest::ShellQuote(dir.File("s")) + " --smooth");
  EXPECT_EQ(split.exitStatus, 0) << split.err;
  // The group number is part of the file name, so an exponent form would make this path miss.
  EXPECT_TRUE(std::filesystem::exists(dir.File("s/smooth-200000.obj"))) << split.out;
}

TEST(KvlhostScript, RunsAScriptFromStandardInputWithCommentsAndBlankLines) {
  // Three calls give three lines; the comment and the blank line print nothing. The first call
  // also has leading blanks, a trailing comment and a carriage return. After C++ and script
  // escapes the last name is he\ight, which the command refuses.
  const HostRun run = RunHost("run -",
                              "# thumbnails\n\n  SetThumbnail height -5   # negative is stored\r\n"
                              "SetThumbnail - 4\nSetThumbnail \"he\\\\ight\" 1 -\n");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "SetThumbnail -> 0\nSetThumbnail -> -1\nSetThumbnail -> -1\n");
}

TEST(KvlhostScript, RefusesBrokenScriptsBeforeRunningAnyCall) {
  const struct {
    const char* script;
    // Starts with the script name, "-" for standard input, and a line number counted from 1.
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
  // The text has four characters and its terminator needs a fifth byte, so it just misses the
  // block of 4.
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
  // The destination is a copy in the temporary folder, so the command is never pointed at the
  // shared fixture as its target.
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
  // Version leaves its given text alone, so no mem1 line follows it. The last call fails like the
  // one before it, but with a null block there is nowhere to put the message.
  EXPECT_EQ(run.out,
            "SwapVertices -> 0\nSwapVertices -> -2\nVersion -> 1.55\n"
            "LoadOBJFile -> -1\n  mem1: \"OBJ file not found: /nonexistent-kvl/a\\\"b\\\\c.obj\"\n"
            "LoadOBJFile -> -1\n");

  // A block of 8 shows seven characters, leaving one byte for the terminator.
  const HostRun cut = RunHost("--mem1-size 8 -e 'LoadOBJFile /nonexistent-kvl/x.obj'");
  EXPECT_EQ(cut.exitStatus, 0) << cut.err;
  EXPECT_EQ(cut.out, "LoadOBJFile -> -1\n  mem1: \"OBJ fil\"\n");
}

// Any double reaches the command: NaN and infinities are refused by the
// integer setting, not by the script reader.
TEST(KvlhostScript, NonFiniteValuesAreNumbers) {
  // The final +4 is accepted, which shows that a leading plus sign is read as part of a number and
  // that the refused calls do not stop the run.
  const HostRun run =
      RunHost("-e 'SetThumbnail width nan' -e 'SetThumbnail height -inf' -e 'SetThumbnail width +4'");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "SetThumbnail -> -1\nSetThumbnail -> -1\nSetThumbnail -> 0\n");
}

// Gives the same status 2 as a broken script, unlike a missing model file, which is only a -1
// result.
TEST(KvlhostScript, AMissingScriptFileIsAnError) {
  const HostRun run = RunHost("run /nonexistent/script.kvl");
  EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
