// The kvlhost recipes over the file commands: `kvlhost ls FOLDER` and
// `kvlhost pick`, the latter with the fake chooser found on PATH as zenity.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/FakeChooserFixture.h"

namespace fs = std::filesystem;

namespace {

// The real kvlhost program is run through the shell, and its exit status, output and error text
// are checked separately. RunHost redirects both streams to files in a scratch folder and reads
// them back into a HostRun. The host is a process of its own, so a test can steer it only by
// arguments and by the environment it inherits, which HostRecipes and the tests set up before the
// run.
struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

HostRun RunHost(const kvltest::TempFolder& scratch, const std::string& args) {
  const std::string out = scratch.File("host.out");
  const std::string err = scratch.File("host.err");
  // The single quotes keep spaces in the paths together. args goes in as it is, so callers quote
  // the paths they put there.
  const std::string command =
      std::string("'") + KVL_HOST_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  HostRun run;
  // system() returns a wait status, not the exit code: an exit with 1 arrives as 256. A host
  // killed by a signal gives -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = kvltest::ReadText(out);
  run.err = kvltest::ReadText(err);
  return run;
}

std::multiset<std::string> Lines(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

class HostRecipes : public ::testing::Test {
 protected:
  HostRecipes() { fs::create_symlink(kvltest::FakeChooserPath(), bin.File("zenity")); }
  kvltest::TempFolder scratch;
  kvltest::TempFolder bin;
  kvltest::TempFolder models;
  kvltest::FakeChooser chooser;
  // Declared after bin, whose path it needs. bin comes first in PATH, so the fake is found before
  // an installed zenity, while the other commands remain available.
  kvltest::ScopedEnv path{"PATH", (bin.path() + ":" + std::getenv("PATH")).c_str()};
};

}  // namespace

TEST_F(HostRecipes, LsListsEveryEntry) {
  models.Create("a.obj");
  models.Create("notes.txt");
  fs::create_directory(models.File("sub"));
  HostRun run = RunHost(scratch, "ls '" + models.path() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::multiset<std::string>{".", "..", "a.obj", "notes.txt", "sub"}));

  run = RunHost(scratch, "ls '" + models.File("missing") + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;

  // A name longer than the block is reported, not cut, and the listing goes on.
  run = RunHost(scratch, "--mem1-size 4 ls '" + models.path() + "'");
  EXPECT_EQ(run.status, 1);
  // Four bytes hold "sub" and its terminator exactly; "a.obj" needs 6 and "notes.txt" 10.
  EXPECT_EQ(Lines(run.out), (std::multiset<std::string>{".", "..", "sub"}));
  EXPECT_NE(run.err.find("does not fit"), std::string::npos) << run.err;
}

TEST_F(HostRecipes, PickPrintsTheChosenPathsInOrder) {
  const std::string b = models.Create("b.obj");
  const std::string a = models.Create("a b|c.KVL");
  // b before a, so sorted output would fail the test; the space and the bar must also come through
  // unchanged.
  chooser.Answer({b, a});
  const HostRun run = RunHost(scratch, "pick");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, b + "\n" + a + "\n");
}

TEST_F(HostRecipes, PickSaysWhyNothingWasChosen) {
  chooser.Answer({models.Create("m.obj")});
  struct Case {
    const char* mode;
    const char* display;
    const char* path;  // null: PATH with the fake zenity
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"cancel", ":kvl-fake", nullptr, "pick", "no file chosen"},
      {"choose", nullptr, nullptr, "pick", "no display"},
      {"choose", ":kvl-fake", "/nonexistent", "pick", "not installed"},
      {"crash", ":kvl-fake", nullptr, "pick", "chooser program failed"},
      {"choose", ":kvl-fake", nullptr, "--mem1-size 16 pick", "does not fit the 16-byte mem1 block"},
  };
  for (const Case& c : cases) {
    kvltest::ScopedEnv mode("FAKE_CHOOSER_MODE", c.mode);
    kvltest::ScopedEnv display("DISPLAY", c.display);
    // With a null path the variable is set to its present value, which the fixture has already
    // extended with the fake zenity.
    kvltest::ScopedEnv path("PATH", c.path != nullptr ? c.path : std::getenv("PATH"));
    const HostRun run = RunHost(scratch, c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    // The reason goes to the error stream only, so a script reading the output never takes a
    // message for a path.
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}
