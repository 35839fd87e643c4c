/*
 * Drives the Sys_File functions against real files in a scratch folder and checks their effect by
 * reading the bytes back through separate helpers. Files are named by texts with optional
 * prefixes, and an opened one is a handle to a record in a table of fixed size. The tests share
 * that table, its count of open files and the flag for incomplete writes, so each test on the
 * fixture has to close what it opens. The splitting of a path into folder, name and extension
 * works on text alone and is tested without the fixture.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "system/SysFile.h"

namespace {

using kvltest::Bytes;
using kvltest::ReadBytes;

class SysFileTest : public ::testing::Test {
 protected:
  // The count is global to the process, so a handle left open would use up a record in later tests
  // too. The check also runs after a test that stopped at a failed assertion.
  void TearDown() override { EXPECT_EQ(_openFilesCount, 0) << "a test left a file open"; }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  std::string WriteFile(const std::string& name, const Bytes& bytes) const {
    std::string path = Path(name);
    kvltest::WriteBytes(path, bytes);
    return path;
  }

  // Asks the system directly, so the answer does not depend on the functions under test.
  static bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
  }

  // The byte at offset i is i + 1, so a shifted or missing byte shows up, and up to a count of 255
  // no byte is zero, which keeps the data apart from a zero-filled gap.
  static Bytes Sequence(int count) {
    Bytes bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i + 1);
    return bytes;
  }

  kvltest::TempFolder dir_{"sysfile"};
};

TEST_F(SysFileTest, EveryPrefixFormOpensTheSameFile) {
  const std::string path = WriteFile("a.psd", {7, 8, 9});
  // Prefixes are stripped repeatedly and in mixed order, and the character after "!" need not be a
  // colon.
  const std::string forms[] = {
      path, "!:" + path, "!x" + path, "file:" + path, "file:file:" + path, "!:file:" + path, "!:!:" + path};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    void* file = Sys_FileOpen(form.c_str(), false);
    ASSERT_NE(file, nullptr);
    unsigned char got[3] = {};
    EXPECT_EQ(Sys_FileRead(file, got, 3), 3);
    EXPECT_EQ(got[2], 9);
    Sys_FileClose(file, false);
  }
}

TEST_F(SysFileTest, MalformedOrMissingTextsOpenNothing) {
  const std::string folder = dir_.path();
  // The last two fail on length: 40000 bytes exceed what Linux takes as a path, and 300 exceed the
  // 255 bytes its usual file systems allow for one name.
  const std::string forms[] = {"",
                               "!",
                               "!:",
                               "file:",
                               "FILE:" + Path("x"),
                               Path("missing"),
                               "!:" + folder,
                               "!:" + std::string(40000, '/'),
                               "!:" + Path(std::string(300, 'n'))};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form.substr(0, 60));
    EXPECT_EQ(Sys_FileOpen(form.c_str(), false), nullptr);
    EXPECT_EQ(Sys_FileOpen(form.c_str(), true), nullptr);
    EXPECT_FALSE(Sys_FileAvialable(form.c_str(), false));
  }
  EXPECT_EQ(Sys_FileOpen(nullptr, false), nullptr);
  EXPECT_EQ(_openFilesCount, 0);
}

TEST_F(SysFileTest, OpenNeverCreatesAndNeverTruncates) {
  const std::string missing = Path("new.psd");
  // Asking for write access alone does not create a file, and neither does Sys_FileOpenOrCreate
  // when its second argument is false.
  EXPECT_EQ(Sys_FileOpen(("!:" + missing).c_str(), true), nullptr);
  EXPECT_EQ(Sys_FileOpenOrCreate(("!:" + missing).c_str(), false, 0), nullptr);
  EXPECT_FALSE(Exists(missing));

  const std::string existing = WriteFile("old.psd", Sequence(100));
  void* file = Sys_FileOpenOrCreate(("!:" + existing).c_str(), true, 0x50534420);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileGetSize(file), 100);
  EXPECT_EQ(Sys_FileGetPos(file), 0);
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadBytes(existing), Sequence(100));
}

// Only the "!:" form can be split into a folder and a name, so only it
// creates; a call that fails leaves nothing behind.
TEST_F(SysFileTest, CreationNeedsTheBangColonFormAndAnExistingFolder) {
  struct Case {
    std::string text;
    std::string created;  // the file that must exist afterwards, or empty
    bool opens;
  };
  const Case cases[] = {
      {"!:" + Path("new.psd"), Path("new.psd"), true},
      {"!:" + Path("README"), Path("README"), true},
      {"!:" + Path("photo.jpeg"), Path("photo.jpeg"), true},
      // Bytes above 127 in the name are kept as they are.
      {"!:" + Path("caf\xC3\xA9 \xFF.psd"), Path("caf\xC3\xA9 \xFF.psd"), true},
      {"file:" + Path("f.psd"), "", false},
      {Path("plain.psd"), "", false},
      {"!:" + Path("nofolder/n.psd"), "", false},
      {"!:" + dir_.path() + "/", "", false},
      // Created in the folder, then the open of the unstripped text fails.
      {"x:" + Path("x.psd"), "", false},
      // The extension stops at "-": the file made would be "d.b", not "d.b-c".
      {"!:" + Path("d.b-c"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    void* file = Sys_FileOpenOrCreate(c.text.c_str(), true, 0x50534420);
    EXPECT_EQ(file != nullptr, c.opens);
    if (file != nullptr) {
      EXPECT_EQ(Sys_FileGetSize(file), 0);
      EXPECT_EQ(Sys_FileGetPos(file), 0);
      Sys_FileClose(file, false);
    }
    if (!c.created.empty()) {
      EXPECT_TRUE(Exists(c.created));
    }
  }
  // The refused calls must leave no trace, even where a file was made before the call failed.
  EXPECT_FALSE(Exists(Path("f.psd")));
  EXPECT_FALSE(Exists(Path("plain.psd")));
  EXPECT_FALSE(Exists(Path("x.psd")));
  EXPECT_FALSE(Exists(Path("d.b")));
}

TEST_F(SysFileTest, CloseWithTruncationCutsTheOldTail) {
  for (const bool truncate : {true, false}) {
    SCOPED_TRACE(truncate);
    const std::string path = WriteFile("t.bin", Sequence(100));
    void* file = Sys_FileOpenOrCreate(("!:" + path).c_str(), true, 0);
    ASSERT_NE(file, nullptr);
    const Bytes fresh(10, 0xEE);
    EXPECT_EQ(Sys_FileWrite(file, fresh.data(), 10), 10);
    Sys_FileClose(file, truncate);
    Bytes expected = Sequence(100);
    std::fill_n(expected.begin(), 10, 0xEE);
    // Truncation cuts at the current position, which is 10 after the write. Without it the file
    // keeps its 100 bytes, the first ten overwritten and 11 to 100 as they were.
    if (truncate) expected.resize(10);
    EXPECT_EQ(ReadBytes(path), expected);
  }
}

TEST_F(SysFileTest, ReverseReadsAndWritesSwapTheWholeTransfer) {
  const std::string path = WriteFile("r.bin", {0x00, 0x00, 0x01, 0x02, 0xA1, 0xB2, 0xC3});
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  unsigned char four[4] = {};
  // The bytes 00 00 01 02 arrive as 02 01 00 00, so a big-endian 258 can be used directly as an
  // integer on a little-endian machine.
  EXPECT_EQ(Sys_FileReadReverse(file, four, 4), 4);
  EXPECT_EQ(Bytes(four, four + 4), (Bytes{0x02, 0x01, 0x00, 0x00}));
  // Only three bytes are left: those three are reversed, the fourth is untouched.
  unsigned char tail[4] = {0, 0, 0, 0x55};
  EXPECT_EQ(Sys_FileReadReverse(file, tail, 4), 3);
  EXPECT_EQ(Bytes(tail, tail + 4), (Bytes{0xC3, 0xB2, 0xA1, 0x55}));

  unsigned char buf[3] = {0x01, 0x02, 0x03};
  EXPECT_EQ(Sys_FileSeek(file, 1, false), 1);
  // The caller's buffer must read the same after the call, although the file receives 03 02 01.
  // The write covers offsets 1 to 3 and leaves the position at 4.
  EXPECT_EQ(Sys_FileWriteReverse(file, buf, 3), 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(Sys_FileGetPos(file), 4);
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadBytes(path), (Bytes{0x00, 0x03, 0x02, 0x01, 0xA1, 0xB2, 0xC3}));
}

TEST_F(SysFileTest, SeekMovesGrowsAndRefusesTargetsOutOfRange) {
  const std::string path = WriteFile("s.bin", Sequence(20));
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileSeek(file, 10, false), 10);
  // With true as the last argument the offset counts from the current position, so a seek by 0
  // reports the position and 4 more gives 14.
  EXPECT_EQ(Sys_FileSeek(file, 0, true), 10);
  EXPECT_EQ(Sys_FileSeek(file, 4, true), 14);
  EXPECT_EQ(Sys_FileGetSize(file), 20);

  // Both targets lie before the start of the file. A refused seek leaves the position where it
  // was, at 14.
  EXPECT_EQ(Sys_FileSeek(file, -100, true), -1);
  EXPECT_EQ(Sys_FileSeek(file, -1, false), -1);
  EXPECT_EQ(Sys_FileGetPos(file), 14);

  // After these two calls the file ends at 50, and the 30 bytes from offset 20 on read as zeros.
  EXPECT_EQ(Sys_FileSeek(file, 50, false), 50);
  EXPECT_EQ(Sys_SetEndOfFile(file), 0);
  EXPECT_EQ(Sys_FileGetSize(file), 50);
  Sys_FileClose(file, false);
  const Bytes grown = ReadBytes(path);
  ASSERT_EQ(grown.size(), 50u);
  EXPECT_EQ(Bytes(grown.begin(), grown.begin() + 20), Sequence(20));
  EXPECT_EQ(Bytes(grown.begin() + 20, grown.end()), Bytes(30, 0));

  // A file opened for reading is never grown by a seek past its end.
  void* reader = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Sys_FileSeek(reader, 80, false), 80);
  unsigned char byte = 0;
  EXPECT_EQ(Sys_FileRead(reader, &byte, 1), 0);
  // The position is now 2147483643. Five more would be 2147483648, one above the largest int, and
  // adding INT_MIN would give -5; both are refused and the position stays.
  EXPECT_EQ(Sys_FileSeek(reader, INT_MAX - 4, false), INT_MAX - 4);
  EXPECT_EQ(Sys_FileSeek(reader, 5, true), -1);  // would pass 2147483647
  EXPECT_EQ(Sys_FileSeek(reader, INT_MIN, true), -1);
  EXPECT_EQ(Sys_FileGetPos(reader), INT_MAX - 4);
  Sys_FileClose(reader, false);
  EXPECT_EQ(ReadBytes(path).size(), 50u);
}

TEST_F(SysFileTest, ClosedAndNullHandlesAreHarmless) {
  const std::string path = WriteFile("c.bin", Sequence(8));
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  Sys_FileClose(file, false);
  // A closed handle still points at its record in the table, so each call has to notice that the
  // record is no longer open. Closing it again must not lower the open count a second time, which
  // TearDown would report.
  for (void* handle : {file, static_cast<void*>(nullptr)}) {
    unsigned char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(Sys_FileGetSize(handle), 0);
    EXPECT_EQ(Sys_FileGetPos(handle), 0);
    EXPECT_EQ(Sys_FileRead(handle, buf, 4), 0);
    EXPECT_EQ(Sys_FileWrite(handle, buf, 4), 0);
    // A refused write marks the save as incomplete. The value is still 1 for the second handle, so
    // it acts as a flag and does not count up.
    EXPECT_EQ(gIncompleteSaveCount, 1);
    EXPECT_EQ(Sys_FileWriteReverse(handle, buf, 4), 0);
    EXPECT_EQ(Sys_FileSeek(handle, 2, false), -1);
    EXPECT_NE(Sys_SetEndOfFile(handle), 0);
    // The truncating close must not touch the file either, or the eight bytes compared below would
    // be gone.
    Sys_FileClose(handle, true);
  }
  EXPECT_EQ(ReadBytes(path), Sequence(8));
}

TEST_F(SysFileTest, DeleteRemovesExistingFilesAndIgnoresMissingOnes) {
  // A missing file counts as deleted, so the result is 0 here as well as after a real removal.
  EXPECT_EQ(Sys_FileDelete(("!:" + Path("missing")).c_str()), 0);
  EXPECT_EQ(Sys_FileDelete(nullptr), 0);
  for (const std::string prefix : {"", "!:", "file:"}) {
    SCOPED_TRACE(prefix);
    const std::string path = WriteFile("d.psd", Sequence(3));
    EXPECT_EQ(Sys_FileDelete((prefix + path).c_str()), 0);
    EXPECT_FALSE(Exists(path));
  }
  EXPECT_EQ(_openFilesCount, 0);
}

TEST_F(SysFileTest, TheTableHoldsExactly128OpenFiles) {
  const std::string path = WriteFile("many.bin", Sequence(4));
  std::vector<void*> handles;
  for (int i = 0; i < kFileSpecCount; ++i) {
    void* file = Sys_FileOpen(path.c_str(), false);
    // Opening one path repeatedly takes a new record each time; records are not shared by name.
    ASSERT_NE(file, nullptr) << i;
    handles.push_back(file);
  }
  EXPECT_EQ(_openFilesCount, 128);
  EXPECT_EQ(Sys_FileOpen(path.c_str(), false), nullptr);
  // With the table full, the call must fail without leaving a new, empty file behind.
  EXPECT_EQ(Sys_FileOpenOrCreate(("!:" + Path("more.bin")).c_str(), true, 0), nullptr);
  EXPECT_FALSE(Exists(Path("more.bin")));
  EXPECT_EQ(MakeFileSpec(path.c_str(), true, nullptr, false), nullptr);

  // Record 57 is now the only free one, so the next open has to return the same pointer. Any older
  // copy of that handle then refers to the new file.
  Sys_FileClose(handles[57], false);
  void* again = Sys_FileOpen(path.c_str(), false);
  EXPECT_EQ(again, handles[57]);  // the freed record is the one handed out
  handles[57] = again;
  for (void* file : handles) Sys_FileClose(file, false);
  EXPECT_EQ(_openFilesCount, 0);
}

TEST_F(SysFileTest, MakeFileSpecResolvesWithoutTakingTheRecord) {
  const std::string path = WriteFile("m.bin", Sequence(2));
  // Without a record of the caller's own, the result is a free table record that is not marked as
  // taken. The next such call hands out the same one and fills it anew, so a result has to be used
  // before that.
  FileSpec* first = MakeFileSpec(("!:" + path).c_str(), true, nullptr, false);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->fileRef.valid);
  EXPECT_EQ(first->fileRef.path, path);
  EXPECT_EQ(MakeFileSpec(path.c_str(), true, nullptr, false), first);

  EXPECT_EQ(MakeFileSpec(Path("nope").c_str(), true, nullptr, false), nullptr);
  // With false as the second argument a missing file is no failure: the record comes back with
  // valid unset. That holds even for a path below a regular file, which could not exist.
  FileSpec* loose = MakeFileSpec(Path("nope").c_str(), false, nullptr, false);
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->fileRef.valid);
  EXPECT_EQ(MakeFileSpec((Path("m.bin") + "/below").c_str(), false, nullptr, false), loose);

  FileSpec own;
  EXPECT_EQ(MakeFileSpec(path.c_str(), true, &own, false), &own);
  const LegacyFileSpec* legacy = own.GetFSSpec();
  EXPECT_TRUE(own.specCached);
  // The legacy name starts with its length in the first byte, here 5, followed by the characters,
  // so it is read by count and not up to a terminator.
  EXPECT_EQ(legacy->name[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(legacy->name + 1), 5), "m.bin");
}

TEST_F(SysFileTest, OnlyRegularFilesWithinTheLengthRangeOpen) {
  EXPECT_EQ(Sys_FileOpen(dir_.path().c_str(), false), nullptr);
  EXPECT_EQ(Sys_FileOpen("/dev/zero", false), nullptr);
  // A pipe without a writer: refused at once rather than waited on.
  const std::string pipe = Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Sys_FileOpen(pipe.c_str(), false), nullptr);
  EXPECT_EQ(Sys_FileOpen(pipe.c_str(), true), nullptr);

  const std::string big = Path("big.bin");
  { std::ofstream touch(big); }
  // Sizes and positions are ints, so 2147483647 bytes is the longest file accepted and one more is
  // refused. The sum is done in 64 bits because it would overflow an int.
  ASSERT_EQ(truncate(big.c_str(), std::int64_t{INT_MAX} + 1), 0);  // sparse
  EXPECT_EQ(Sys_FileOpen(big.c_str(), false), nullptr);
  ASSERT_EQ(truncate(big.c_str(), INT_MAX), 0);
  void* file = Sys_FileOpen(big.c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileGetSize(file), INT_MAX);
  Sys_FileClose(file, false);
}

// A write the system cuts short (here a file size limit) is reported by the
// count and the flag. Run in a child so the limit binds nothing else.
TEST_F(SysFileTest, ShortWriteSetsTheIncompleteFlag) {
  const std::string path = WriteFile("short.bin", {});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ at its default action, which would end the process.
    signal(SIGXFSZ, SIG_DFL);
    // With a limit of 10 bytes only 10 of the 25 can be written. The attempt to go on would raise
    // SIGXFSZ, so a normal exit of the child also shows that the signal did not end it.
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    void* file = Sys_FileOpen(path.c_str(), true);
    if (file == nullptr) _exit(10);
    const Bytes data = Sequence(25);
    const int written = Sys_FileWrite(file, data.data(), 25);
    const int flag = gIncompleteSaveCount;
    // Growing the file past the limit by a seek fails quietly as well.
    const int sought = Sys_FileSeek(file, 100, false);
    Sys_FileSeek(file, 10, false);
    const int ended = Sys_SetEndOfFile(file);
    Sys_FileClose(file, false);
    // The exit code carries the outcome to the parent: 0 for success, 10 for a failed open,
    // otherwise 20 plus the count written. Using _exit keeps the child from running the rest of
    // the test program.
    _exit(written == 10 && flag == 1 && sought == 100 && ended == 0 ? 0 : 20 + written);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(path), Sequence(10));

  void* file = Sys_FileOpen(path.c_str(), true);  // opening clears the flag
  EXPECT_EQ(gIncompleteSaveCount, 0);
  Sys_FileClose(file, false);
}

// The three flags select the parts to be joined; out is the text expected for them and result the
// value returned.
struct ComponentCase {
  const char* path;
  bool wantDir, wantName, wantExt;
  const char* out;
  bool result;
};

TEST(ExtructFileNameComponents, SplitsFolderNameAndExtension) {
  // Without the leading "!:" the folder is just "/" and the name takes the rest, as in
  // "Users/a/pic". Behind it, backslashes and colons become slashes, and an extension ends at a
  // "-". A false result does not mean empty output: "a.jpeg" is refused yet copied whole, so a
  // caller has to look at the result.
  const ComponentCase cases[] = {
      {"!:/Users/a/pic.psd", true, false, false, "!:/Users/a/", true},
      {"!:/Users/a/pic.psd", false, true, false, "pic", true},
      {"!:/Users/a/pic.psd", false, false, true, ".psd", true},
      {"!:/Users/a/pic.psd", true, true, true, "!:/Users/a/pic.psd", true},
      {"/Users/a/pic.psd", true, false, false, "/", true},
      {"/Users/a/pic.psd", false, true, false, "Users/a/pic", true},
      {"!:/Users/a/", true, false, false, "!:/Users/a/", true},
      {"!:/Users/a/", false, true, false, "", false},
      {"!:/d/x.b-c", false, true, true, "x.b", true},
      {"!:/a/b.TXT", false, true, true, "b.TXT", true},
      {"!:/a/b", false, false, true, "", false},
      {"!:\\a\\b.psd", true, false, false, "!:/a/", true},
      {"!:C:b,c.psd", true, true, false, "!:C/b,c", true},
      {"a.jpeg", false, true, true, "a.jpeg", false},
      {"!:new.psd", true, true, true, "!:new.psd", true},
      {"!:.psd", true, true, true, "!:.psd", false},
      {".ps", false, true, false, ".ps", true},
      {"ab.", false, true, true, "ab.", false},
      {"a", true, true, true, "a", false},
      {"!:////", true, true, false, "!:////", false},
      {"", false, false, false, "", true},
      {"", true, false, false, "", false},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(c.path);
    char out[kMaxComponentPath + 1];
    EXPECT_EQ(ExtructFileNameComponents(c.path, out, c.wantDir, c.wantName, c.wantExt), c.result);
    EXPECT_STREQ(out, c.out);
  }
}

// Each path is written into an output block of exactly 260 bytes on the heap,
// so a write beyond it would be caught; texts whose 16-bit length wraps
// (65541 bytes looks like 5) are refused by their real length.
TEST(ExtructFileNameComponents, RefusesPathsLongerThan259Bytes) {
  for (const std::size_t length : {259u, 260u, 300u, 5000u, 40000u, 65541u}) {
    SCOPED_TRACE(length);
    // The prefix takes 3 bytes and the extension 4, so the filler of length - 7 makes the total
    // exact: 252 letters for the longest path accepted, 259.
    const std::string path = "!:/" + std::string(length - 7, 'n') + ".psd";
    ASSERT_EQ(path.size(), length);
    std::vector<char> out(kMaxComponentPath + 1, 'z');
    const bool accepted = ExtructFileNameComponents(path.c_str(), out.data(), true, true, true);
    EXPECT_EQ(accepted, length <= 259);
    EXPECT_EQ(std::string(out.data()), accepted ? path : "");
  }
  // Four bytes are enough here because a null path writes only the terminator; a real path needs
  // the full block.
  char out[4] = "zzz";
  EXPECT_FALSE(ExtructFileNameComponents(nullptr, out, true, true, true));
  EXPECT_STREQ(out, "");
}

}  // namespace
