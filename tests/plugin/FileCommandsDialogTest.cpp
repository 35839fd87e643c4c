// GetOpenDialog, GetFilePath, ClearFileList and the dialog's callback, with
// the fake chooser in place of the desktop's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "platform/DialogFaults.h"
#include "platform/FakeChooserFixture.h"
#include "plugin/Commands.h"
#include "plugin/FileCommands.h"

namespace fs = std::filesystem;
namespace kp = kvl::platform;

namespace {

// The plugin commands are called directly: GetOpenDialog runs the fake chooser and stores the
// usable paths in a list that lives between calls, GetFilePath copies one path out by its number,
// and ClearFileList empties the list. ShowDialog returns the number of files kept, 0 when nothing
// was chosen, or a failure's status as a float. FilePath fills its block with 'X' beforehand, so a
// test can tell which bytes the command wrote. Because the list outlasts a test, the fixture
// clears it before and after each one.
float ShowDialog() { return GetOpenDialog(nullptr, 0.0, nullptr, 0, nullptr, 0, nullptr); }
float Clear() { return ClearFileList(nullptr, 0.0, nullptr, 0, nullptr, 0, nullptr); }

// GetFilePath into a block of exactly size bytes, filled with 'X' first.
struct PathCall {
  float status;
  std::vector<char> block;
  // Use only after status 0: a block still full of 'X' has no terminator to stop at.
  std::string Path() const { return std::string(block.data()); }
  // An empty block counts as untouched, so for sizes of 0 or less only the status tells anything.
  bool Untouched() const {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == 'X'; });
  }
};

PathCall FilePath(double value, std::int32_t size = 256) {
  // A negative size gives an empty block, but the command still receives the negative number
  // itself.
  PathCall call{0.0f, std::vector<char>(static_cast<std::size_t>(std::max(size, 0)), 'X')};
  call.status = GetFilePath(nullptr, value, call.block.data(), size, nullptr, 0, nullptr);
  return call;
}

// The paths GetFilePath gives for 1 to count.
std::vector<std::string> ChosenPaths() {
  std::vector<std::string> paths;
  // There is no upper bound: the first non-zero status ends the list. Comparing the result with an
  // expected list therefore checks the number of entries too.
  for (int i = 1;; ++i) {
    const PathCall call = FilePath(i);
    if (call.status != 0.0f) return paths;
    paths.push_back(call.Path());
  }
}

class DialogCommands : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override {
    // The fault goes first, so that a test which stopped early hands no injected failure to the
    // next one.
    kp::ClearDialogFault();
    Clear();
  }

  // A selection made earlier, which failures and cancels must keep.
  void ChooseEarlier() {
    chooser.Answer({earlier[0], earlier[1]});
    ASSERT_EQ(ShowDialog(), 2.0f);
  }

  kvltest::TempFolder dir;
  kvltest::FakeChooser chooser;
  // Declared after dir because its initialiser creates files there.
  const std::vector<std::string> earlier = {dir.Create("earlier1.obj"), dir.Create("earlier2.kvl")};
};

}  // namespace

TEST_F(DialogCommands, ThreeChosenFilesAreHandedOutByNumber) {
  // Neither alphabetical nor uniform in case, so sorting the list or matching extensions by exact
  // case would show.
  const std::vector<std::string> chosen = {dir.Create("c.obj"), dir.Create("A.OBJ"), dir.Create("b.Kvl")};
  chooser.Answer(chosen);
  ASSERT_EQ(ShowDialog(), 3.0f);
  EXPECT_EQ(ChosenPaths(), chosen);  // in the order the chooser gave them
  // The fraction is dropped, not rounded: 1.9 means entry 1 and 3.99 entry 3.
  EXPECT_EQ(FilePath(1.9).Path(), chosen[0]);
  EXPECT_EQ(FilePath(3.99).Path(), chosen[2]);
  // 0.5 and -0.5 both truncate to 0, which is no entry. 1e10, NaN and infinity have no 32-bit
  // integer value, and converting them unchecked would be undefined behaviour.
  for (double bad :
       {0.0, 0.5, 4.0, -1.0, -0.5, 1e10, -1e10, std::nan(""), std::numeric_limits<double>::infinity()}) {
    const PathCall call = FilePath(bad);
    EXPECT_NE(call.status, 0.0f) << bad;
    EXPECT_TRUE(call.Untouched()) << bad;
  }
  EXPECT_EQ(FilePath(4).status, static_cast<float>(kp::kStatusEntryNotFound));
  EXPECT_EQ(FilePath(0).status, static_cast<float>(kp::kStatusEntryNotFound));
}

// Any byte but NUL and '/' can be part of a file name; every one comes back
// as it is on disk, never re-encoded.
TEST_F(DialogCommands, NamesWithSeparatorsAndAnyBytesComeBackUnchanged) {
  // The names hold a bar, a line feed, the record separator 0x1e, UTF-8 letters, bytes that are
  // not valid UTF-8, and spaces at both ends. A hex escape takes in every hex digit after it, so
  // the letter following \x1e or \xa9 must not be one; 's' is not.
  const std::vector<std::string> chosen = {
      dir.Create("bar|in name.obj"),     dir.Create("line\nfeed.obj"),
      dir.Create("rec\x1esep.kvl"),      dir.Create("r\xc3\xa9sum\xc3\xa9.obj"),
      dir.Create("latin1 \xe9\xff.obj"), dir.Create(" lead and trail .kvl"),
  };
  chooser.Answer(chosen);
  ASSERT_EQ(ShowDialog(), 6.0f);
  EXPECT_EQ(ChosenPaths(), chosen);
}

TEST_F(DialogCommands, PathFillsTheBlockWithZerosUpTo256Bytes) {
  const std::string path = dir.Create("ten.obj");
  chooser.Answer({path});
  ASSERT_EQ(ShowDialog(), 1.0f);
  // Of the 300 bytes, the path and its zeros take up 0 to 255, and 256 to 299 must keep their 'X'.
  const PathCall call = FilePath(1, 300);
  ASSERT_EQ(call.status, 0.0f);
  EXPECT_EQ(std::string(call.block.data(), path.size()), path);
  EXPECT_TRUE(std::all_of(call.block.begin() + static_cast<long>(path.size()), call.block.begin() + 256,
                          [](char c) { return c == '\0'; }));
  EXPECT_TRUE(std::all_of(call.block.begin() + 256, call.block.end(), [](char c) { return c == 'X'; }));
}

// A path is never cut: a cut path names another file.
TEST_F(DialogCommands, PathThatDoesNotFitIsRefusedWithMem1Unchanged) {
  // The folder's path and the slash. With a prefix of 20, 231 letters and ".obj" make 255 bytes,
  // and 232 letters make 256.
  const std::size_t prefix = dir.path().size() + 1;
  const std::string path255 = dir.Create(std::string(255 - prefix - 4, 'p') + ".obj");
  const std::string path256 = dir.Create(std::string(256 - prefix - 4, 'q') + ".obj");
  ASSERT_EQ(path255.size(), 255u);
  ASSERT_EQ(path256.size(), 256u);
  chooser.Answer({path255, path256});
  ASSERT_EQ(ShowDialog(), 2.0f);
  // 255 bytes and the terminator fill the block of 256 exactly.
  EXPECT_EQ(FilePath(1, 256).Path(), path255);
  // A larger block does not help: this path needs 257 bytes with its terminator, more than the 256
  // the command ever fills.
  const PathCall tooLong = FilePath(2, 1024);
  EXPECT_EQ(tooLong.status, 1234.0f);
  EXPECT_TRUE(tooLong.Untouched());

  const auto size = static_cast<std::int32_t>(path255.size());
  // The first size, 255, has room for the path but not for its terminator.
  for (std::int32_t small : {size, 100, 1, 0, -5}) {
    const PathCall call = FilePath(1, small);
    EXPECT_EQ(call.status, 1234.0f) << small;
    EXPECT_TRUE(call.Untouched()) << small;
  }
  EXPECT_EQ(GetFilePath(nullptr, 1.0, nullptr, 256, nullptr, 0, nullptr), 1234.0f);
  // Exactly room for the path and its terminator: no byte beyond is written.
  const PathCall exact = FilePath(1, size + 1);
  EXPECT_EQ(exact.status, 0.0f);
  EXPECT_EQ(exact.Path(), path255);
}

TEST_F(DialogCommands, EntriesThatNameNoModelFileAreDropped) {
  const std::string good1 = dir.Create("good.obj");
  const std::string good2 = dir.Create("GOOD.KVL");
  fs::create_directory(dir.File("folder.obj"));
  // Eight entries, of which two survive. Dropped are the text "(null)", a relative path, a missing
  // file, a wrong extension, a folder named like a model and an empty entry. The count returned is
  // that of the entries kept.
  chooser.Answer({"(null)", good1, "relative.obj", dir.File("missing.obj"), dir.Create("typed.txt"),
                  dir.File("folder.obj"), good2, ""});
  ASSERT_EQ(ShowDialog(), 2.0f);
  EXPECT_EQ(ChosenPaths(), (std::vector<std::string>{good1, good2}));
}

TEST_F(DialogCommands, CancelOrNothingUsableKeepsTheEarlierList) {
  ChooseEarlier();
  {
    // Only the mode is overridden, so the fixture's chooser stays in place for the answers that
    // follow.
    kvltest::ScopedEnv mode("FAKE_CHOOSER_MODE", "cancel");
    EXPECT_EQ(ShowDialog(), 0.0f);
  }
  EXPECT_EQ(ChosenPaths(), earlier);
  // The user did choose something, but nothing usable is left, and that is treated like a cancel:
  // 0, with the list kept.
  chooser.Answer({"(null)", dir.Create("x.txt")});
  EXPECT_EQ(ShowDialog(), 0.0f);
  chooser.Answer({});
  EXPECT_EQ(ShowDialog(), 0.0f);
  EXPECT_EQ(ChosenPaths(), earlier);
}

TEST_F(DialogCommands, DialogThatCannotBeShownKeepsTheEarlierList) {
  ChooseEarlier();
  struct Case {
    const char* mode;
    const char* exitCode;
    kp::PlatformStatus status;
  };
  const Case cases[] = {
      {"exit", "127", kp::kStatusChooserMissing},
      {"exit", "255", kp::kStatusChooserFailed},
      {"crash", "", kp::kStatusChooserFailed},
      {"nodisplay", "", kp::kStatusNoDisplay},
  };
  for (const Case& c : cases) {
    kvltest::ScopedEnv mode("FAKE_CHOOSER_MODE", c.mode);
    kvltest::ScopedEnv code("FAKE_CHOOSER_EXIT", c.exitCode);
    EXPECT_EQ(ShowDialog(), static_cast<float>(c.status)) << c.mode << c.exitCode;
    EXPECT_EQ(ChosenPaths(), earlier) << c.mode << c.exitCode;
  }
  kvltest::ScopedEnv noDisplay("DISPLAY", nullptr);
  EXPECT_EQ(ShowDialog(), static_cast<float>(kp::kStatusNoDisplay));
  kp::SetFileChooserProgram("kvl-no-such-chooser");
  // The display is checked before the program: with both absent, the display is what gets
  // reported.
  EXPECT_EQ(ShowDialog(), static_cast<float>(kp::kStatusNoDisplay));
  kvltest::ScopedEnv display("DISPLAY", ":kvl-fake");
  EXPECT_EQ(ShowDialog(), static_cast<float>(kp::kStatusChooserMissing));
  EXPECT_EQ(ChosenPaths(), earlier);
  EXPECT_EQ(kp::NavLiveDialogCount(), 0);
}

// Each step of the dialog failing in turn: the step's status comes back, the
// dialog is released (the live count), whatever was made for the filter is
// released (the leak checker), and the earlier list stays.
TEST_F(DialogCommands, EveryFailingStepReleasesTheDialogAndKeepsTheList) {
  ChooseEarlier();
  chooser.Answer({dir.Create("new.obj")});
  constexpr kp::PlatformStatus kInjected = -7777;
  struct Case {
    kp::DialogStep step;
    // How many calls of the step succeed before one fails. A TypeIdentifier fault with skip 1 hits
    // the second extension, when the first identifier and the array already exist and have to be
    // released.
    int skip;
    // The type list, identifier and append steps report failure by a null pointer or false and
    // cannot carry the injected status, so the command gives one status for all of them.
    kp::PlatformStatus expected;
  };
  const Case cases[] = {
      {kp::DialogStep::DefaultOptions, 0, kInjected},
      {kp::DialogStep::CreateDialog, 0, kInjected},
      {kp::DialogStep::TypeList, 0, kp::kStatusTypeFilterUnavailable},
      {kp::DialogStep::TypeIdentifier, 0, kp::kStatusTypeFilterUnavailable},
      {kp::DialogStep::TypeIdentifier, 1, kp::kStatusTypeFilterUnavailable},
      {kp::DialogStep::AppendType, 0, kp::kStatusTypeFilterUnavailable},
      {kp::DialogStep::AppendType, 1, kp::kStatusTypeFilterUnavailable},
      {kp::DialogStep::SetFilter, 0, kInjected},
      {kp::DialogStep::Run, 0, kInjected},
      {kp::DialogStep::GetReply, 0, kInjected},  // the callback's fetch fails too
      {kp::DialogStep::GetReply, 1, kInjected},  // only the command's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step) * 10 + c.skip);
    kp::InjectDialogFault(c.step, kInjected, c.skip);
    EXPECT_EQ(ShowDialog(), static_cast<float>(c.expected));
    EXPECT_EQ(kp::NavLiveDialogCount(), 0);
    EXPECT_EQ(ChosenPaths(), earlier);
  }
  kp::ClearDialogFault();
  // The same answer now succeeds, so the failures above came from the faults and not from the
  // chooser.
  EXPECT_EQ(ShowDialog(), 1.0f);
}

TEST_F(DialogCommands, NewSelectionReplacesTheOldOne) {
  ChooseEarlier();
  const std::string only = dir.Create("only.obj");
  chooser.Answer({only});
  ASSERT_EQ(ShowDialog(), 1.0f);
  EXPECT_EQ(ChosenPaths(), std::vector<std::string>{only});
  // The earlier list had two entries; a second one still present would mean the new selection was
  // merged in.
  EXPECT_EQ(FilePath(2).status, static_cast<float>(kp::kStatusEntryNotFound));
}

TEST_F(DialogCommands, ClearFileListEmptiesTheList) {
  // Holds because SetUp has already cleared the list.
  EXPECT_NE(FilePath(1).status, 0.0f);
  ChooseEarlier();
  EXPECT_EQ(Clear(), 0.0f);
  const PathCall call = FilePath(1);
  EXPECT_EQ(call.status, static_cast<float>(kp::kStatusEntryNotFound));
  EXPECT_TRUE(call.Untouched());
  // Clearing an empty list is a success, not an error.
  EXPECT_EQ(Clear(), 0.0f);
  EXPECT_EQ(docList.dataHandle, nullptr);
}

TEST_F(DialogCommands, CallbackClearsTheAnswerWhenTheUserActs) {
  chooser.Answer({dir.Create("a.obj")});
  // Any non-zero value would do; it only has to be seen changing to 0.
  answer = 5.0f;
  ASSERT_EQ(ShowDialog(), 1.0f);
  EXPECT_EQ(answer, 0.0f);
  // Other messages, and a call without a record, change nothing.
  answer = 5.0f;
  kp::NavCBRec none;
  MyNavEventProc(kp::kNavCBStart, &none, nullptr);
  MyNavEventProc(kp::kNavCBUserAction, nullptr, nullptr);
  // The test never gave this record a dialog, so there is no action to fetch and the answer must
  // stay.
  MyNavEventProc(kp::kNavCBUserAction, &none, nullptr);
  EXPECT_EQ(answer, 5.0f);
  // answer is a global of the plugin, so the test's value is taken back for later tests.
  answer = 0.0f;
}
