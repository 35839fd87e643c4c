// FileDelete, SetFolder, OpenFolder, GetFile and CloseFolder on temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/FakeChooserFixture.h"
#include "plugin/Commands.h"
#include "plugin/FileCommands.h"

namespace fs = std::filesystem;

namespace {

// The folder commands share one open folder that persists between calls: OpenFolder starts it,
// each GetFile call puts the next name into mem1, and CloseFolder ends it. They return 0 for
// success, -1 for a failure or when no folder is open, and GetFile returns -3 once the entries are
// used up. Call supplies the arguments these commands are not tested with, and ReadAll drives
// GetFile to the end of a listing. The fixture closes the folder after each test, before the
// temporary folder is removed.
float Call(KvlCommandFn fn, const char* text, char* mem1 = nullptr, std::int32_t mem1Size = 0) {
  return fn(text, 0.0, mem1, mem1Size, nullptr, 0, nullptr);
}

// Reads entries until GetFile stops returning 0; the statuses after the last
// name are kept in tail.
std::multiset<std::string> ReadAll(std::vector<float>* tail = nullptr, std::int32_t mem1Size = 256) {
  // The system lists a folder in no set order, so names are compared without order; a multiset
  // still shows a name returned twice.
  std::multiset<std::string> names;
  std::vector<char> mem1(static_cast<std::size_t>(mem1Size));
  for (;;) {
    const float status = Call(GetFile, nullptr, mem1.data(), mem1Size);
    if (status != 0.0f) {
      if (tail != nullptr) tail->push_back(status);
      // A name that does not fit is noted and the loop goes on; any other status ends it, so the
      // last element of tail is the one that stopped the listing.
      if (status != kGetFileNameDoesNotFit) return names;
      continue;
    }
    names.insert(mem1.data());
  }
}

// The iterator's own descriptor is counted too. It is there in every call, so only differences
// between two counts mean anything.
std::size_t OpenDescriptorCount() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class FolderCommands : public ::testing::Test {
 protected:
  // The status is ignored: a test may already have closed the folder, which makes this call return
  // -1.
  void TearDown() override { Call(CloseFolder, nullptr); }
  kvltest::TempFolder dir;
};

}  // namespace

TEST_F(FolderCommands, EmptyFolderGivesDotEntriesThenStaysAtTheEnd) {
  EXPECT_EQ(Call(GetFile, nullptr), -1.0f);
  EXPECT_EQ(Call(CloseFolder, nullptr), -1.0f);
  ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  std::vector<float> tail;
  EXPECT_EQ(ReadAll(&tail), (std::multiset<std::string>{".", ".."}));
  EXPECT_EQ(tail, std::vector<float>{-3.0f});
  char mem1[256] = "untouched";
  // The end is a lasting state: further calls repeat -3 and leave mem1 alone until the folder is
  // closed or opened again.
  EXPECT_EQ(Call(GetFile, nullptr, mem1, sizeof mem1), -3.0f);
  EXPECT_EQ(Call(GetFile, nullptr, mem1, sizeof mem1), -3.0f);
  EXPECT_STREQ(mem1, "untouched");
  EXPECT_EQ(Call(CloseFolder, nullptr), 0.0f);
  EXPECT_EQ(Call(CloseFolder, nullptr), -1.0f);
  EXPECT_EQ(Call(GetFile, nullptr, mem1, sizeof mem1), -1.0f);
  // Opened again, the folder is read from the start.
  ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  EXPECT_EQ(ReadAll().size(), 2u);
}

TEST_F(FolderCommands, EveryEntryComesBackUnfiltered) {
  dir.Create("a.obj");
  dir.Create("notes.txt");
  dir.Create(".hidden");
  dir.Create("line\nfeed | bar");
  dir.Create("r\xc3\xa9sum\xc3\xa9\xff.kvl");
  fs::create_directory(dir.File("sub"));
  // The link is listed under its own name, not that of its target.
  fs::create_symlink("a.obj", dir.File("link"));
  ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  EXPECT_EQ(ReadAll(),
            (std::multiset<std::string>{".", "..", "a.obj", "notes.txt", ".hidden", "line\nfeed | bar",
                                        "r\xc3\xa9sum\xc3\xa9\xff.kvl", "sub", "link"}));
}

TEST_F(FolderCommands, FailedOpenLeavesNoFolder) {
  ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  const std::string file = dir.Create("plain.obj");
  const std::string longPath(5000, 'a');
  // Kept in named strings because the loop below holds only their c_str() pointers.
  const std::string missing = dir.File("missing");
  for (const char* bad : {missing.c_str(), file.c_str(), "", longPath.c_str(), (const char*)nullptr}) {
    // A good folder is opened before each bad one, so the -1 from GetFile shows that a failed open
    // also gives up the folder that was open before. The 5000-character path exceeds Linux's limit
    // of 4096.
    ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
    EXPECT_EQ(Call(OpenFolder, bad), -1.0f) << (bad ? bad : "null");
    EXPECT_EQ(Call(GetFile, nullptr), -1.0f);
    EXPECT_EQ(Call(CloseFolder, nullptr), -1.0f);
  }
}

TEST_F(FolderCommands, OpeningAgainClosesTheOldStream) {
  const std::size_t before = OpenDescriptorCount();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  // Fifty opens may leave one descriptor more than before; a stream left open each time would
  // leave fifty.
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  EXPECT_EQ(Call(CloseFolder, nullptr), 0.0f);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// A name is never cut to fit mem1: a cut name is another file's. The entry is
// passed over with its own status and the listing goes on.
TEST_F(FolderCommands, NameThatDoesNotFitIsPassedOverUncut) {
  const std::string longName(255, 'n');
  dir.Create(longName);
  struct Case {
    std::int32_t mem1Size;
    std::multiset<std::string> names;
    std::vector<float> tail;
  };
  // The long name needs 256 bytes with its terminator, so 255 is one too few. In 2 bytes only "."
  // fits, since ".." needs 3; two entries are then passed over.
  const Case cases[] = {
      {256, {".", "..", longName}, {-3.0f}},
      {255, {".", ".."}, {kGetFileNameDoesNotFit, -3.0f}},
      {2, {"."}, {kGetFileNameDoesNotFit, kGetFileNameDoesNotFit, -3.0f}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
    std::vector<float> tail;
    EXPECT_EQ(ReadAll(&tail, c.mem1Size), c.names) << c.mem1Size;
    std::sort(tail.begin(), tail.end());  // -3 sorts first
    std::vector<float> expected = c.tail;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tail, expected) << c.mem1Size;
  }
  // The block is left as it was; no mem1 at all fares the same.
  ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  std::vector<char> small(8, 'x');
  int passedOver = 0;
  for (int i = 0; i < 3; ++i) {
    // Taken anew before each call, because "." and ".." do fit in 8 bytes and change the block.
    const std::vector<char> before = small;
    if (Call(GetFile, nullptr, small.data(), 8) == kGetFileNameDoesNotFit) {
      ++passedOver;
      EXPECT_EQ(small, before);
    }
  }
  EXPECT_EQ(passedOver, 1);
  ASSERT_EQ(Call(OpenFolder, dir.path().c_str()), 0.0f);
  // The folder has three entries. Sizes 0 and -1 and the null block below use up one each, so the
  // fourth call finds the end.
  for (std::int32_t size : {0, -1})
    EXPECT_EQ(Call(GetFile, nullptr, small.data(), size), kGetFileNameDoesNotFit);
  EXPECT_EQ(Call(GetFile, nullptr, nullptr, 256), kGetFileNameDoesNotFit);
  EXPECT_EQ(Call(GetFile, nullptr, nullptr, 256), -3.0f);
}

TEST_F(FolderCommands, FileDeleteRemovesFilesAndEmptyFoldersOnly) {
  const std::string file = dir.Create("model.obj");
  fs::create_directory(dir.File("empty"));
  fs::create_directory(dir.File("full"));
  dir.Create("full/x");
  EXPECT_EQ(Call(FileDelete, nullptr), -1.0f);
  EXPECT_EQ(Call(FileDelete, file.c_str()), 0.0f);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Call(FileDelete, file.c_str()), -1.0f);
  EXPECT_EQ(Call(FileDelete, dir.File("empty").c_str()), 0.0f);
  // A folder with content is refused as a whole, and the file inside must survive.
  EXPECT_EQ(Call(FileDelete, dir.File("full").c_str()), -1.0f);
  EXPECT_TRUE(fs::exists(dir.File("full/x")));
  EXPECT_EQ(Call(FileDelete, ""), -1.0f);
  const std::string longPath(5000, 'a');
  EXPECT_EQ(Call(FileDelete, longPath.c_str()), -1.0f);
}

// "!:" is part of the name here: no prefix is stripped.
TEST_F(FolderCommands, FileDeleteTakesThePathAsItStands) {
  const auto oldCwd = fs::current_path();
  fs::current_path(dir.path());
  dir.Create("name.obj");
  // name.obj exists, so stripping the prefix would delete it and return 0.
  EXPECT_EQ(Call(FileDelete, "!:name.obj"), -1.0f);
  EXPECT_TRUE(fs::exists(dir.File("name.obj")));
  dir.Create("!:odd.obj");
  EXPECT_EQ(Call(FileDelete, "!:odd.obj"), 0.0f);
  EXPECT_FALSE(fs::exists(dir.File("!:odd.obj")));
  fs::current_path(oldCwd);
}

TEST_F(FolderCommands, SetFolderChangesWhereRelativePathsPoint) {
  const auto oldCwd = fs::current_path();
  fs::create_directory(dir.File("work"));
  dir.Create("work/scratch.obj");
  EXPECT_EQ(Call(SetFolder, nullptr), -1.0f);
  for (const std::string& bad : {dir.File("missing"), dir.File("work/scratch.obj"), std::string(5000, 'a')}) {
    EXPECT_EQ(Call(SetFolder, bad.c_str()), -1.0f) << bad.substr(0, 80);
  }
  EXPECT_EQ(Call(SetFolder, ""), -1.0f);
  // None of the failed calls may have moved the process.
  EXPECT_EQ(fs::current_path(), oldCwd);
  ASSERT_EQ(Call(SetFolder, dir.File("work").c_str()), 0.0f);
  // The working folder belongs to the whole process, so a relative path given to FileDelete and
  // the "." given to OpenFolder both lead into work.
  EXPECT_EQ(Call(FileDelete, "scratch.obj"), 0.0f);
  EXPECT_FALSE(fs::exists(dir.File("work/scratch.obj")));
  ASSERT_EQ(Call(OpenFolder, "."), 0.0f);
  EXPECT_EQ(ReadAll(), (std::multiset<std::string>{".", ".."}));
  // Left before the fixture removes the temporary folder.
  fs::current_path(oldCwd);
}
