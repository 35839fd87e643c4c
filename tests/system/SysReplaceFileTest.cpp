#include "support/TestFiles.h"
#include "system/SysReplaceFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

using kvltest::ReadText;
using kvltest::WriteText;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void TearDown() override { Sys_ReplaceDisarmTestSeam(); }

  kvltest::TempFolder folder{"kvl-replace"};
};

// Enough bytes to cross many flushes of a small test buffer.
std::string Payload() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(ReplaceFileTest, WritesNewFileAndReplacesOldOneLeavingNoTemporary) {
  const std::string path = folder.File("model.obj");
  ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "first\n", 6));
  EXPECT_EQ(ReadText(path), "first\n");

  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "", 0));
  EXPECT_EQ(ReadText(path), "");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replacement keeps the old permissions";
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"model.obj"});
}

TEST_F(ReplaceFileTest, PiecewiseAndRoomWritesGiveTheSameBytesAcrossFlushes) {
  Sys_ReplaceArmTestSeam({.bufferSize = 7});
  const std::string payload = Payload();
  const std::string path = folder.File("out.txt");
  SysReplaceFile out;
  ASSERT_TRUE(Sys_ReplaceOpen(out, path.c_str()));
  std::size_t at = 0;
  for (std::size_t piece = 1; at < payload.size(); piece = piece % 13 + 1) {
    const std::size_t n = std::min(piece, payload.size() - at);
    if (piece % 2 == 0) {
      ASSERT_TRUE(Sys_ReplaceWrite(out, payload.data() + at, n));
    } else {
      char* room = Sys_ReplaceRoom(out, 64);
      ASSERT_NE(room, nullptr);
      std::copy_n(payload.data() + at, n, room);
      Sys_ReplaceAdvance(out, n);
    }
    at += n;
  }
  ASSERT_TRUE(Sys_ReplaceCommit(out));
  EXPECT_GT(Sys_ReplaceTestSeamWrites(), 100);
  EXPECT_EQ(ReadText(path), payload);
}

TEST_F(ReplaceFileTest, RefusesMissingFolderAndTargetsThatAreNoRegularFile) {
  const std::string missing = folder.File("no-such-folder/model.obj");
  EXPECT_FALSE(Sys_ReplaceFileWithBytes(missing.c_str(), "x", 1));
  EXPECT_FALSE(fs::exists(folder.File("no-such-folder")));
  EXPECT_FALSE(Sys_ReplaceFileWithBytes(folder.path().c_str(), "x", 1));
  EXPECT_FALSE(Sys_ReplaceFileWithBytes((folder.path() + "/").c_str(), "x", 1));
  EXPECT_FALSE(Sys_ReplaceFileWithBytes(nullptr, "x", 1));
  EXPECT_FALSE(Sys_ReplaceFileWithBytes("", "x", 1));
  const std::string pipe = folder.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(Sys_ReplaceFileWithBytes(pipe.c_str(), "x", 1));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"pipe"});
}

// Every system write in turn fails: the result is false, an old file stays
// byte for byte, a new one never appears, and no temporary is left behind.
TEST_F(ReplaceFileTest, FailureAtAnyWriteOrAtCloseLeavesTargetIntact) {
  const std::string payload = Payload();
  const std::string old = "the user's file\r\nwith two lines\n";
  const std::string kept = folder.File("kept.obj");
  const std::string fresh = folder.File("fresh.obj");
  WriteText(kept, old);

  Sys_ReplaceArmTestSeam({.bufferSize = 64});
  ASSERT_TRUE(Sys_ReplaceFileWithBytes(folder.File("count.obj").c_str(), payload.data(), payload.size()));
  const long writes = Sys_ReplaceTestSeamWrites();
  ASSERT_GT(writes, 10);
  fs::remove(folder.File("count.obj"));

  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    Sys_ReplaceArmTestSeam({.failWrite = n, .bufferSize = 64});
    EXPECT_FALSE(Sys_ReplaceFileWithBytes(kept.c_str(), payload.data(), payload.size()));
    Sys_ReplaceArmTestSeam({.failWrite = n, .bufferSize = 64});
    EXPECT_FALSE(Sys_ReplaceFileWithBytes(fresh.c_str(), payload.data(), payload.size()));
    EXPECT_EQ(ReadText(kept), old);
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"kept.obj"});
  }

  Sys_ReplaceArmTestSeam({.failClose = true});
  EXPECT_FALSE(Sys_ReplaceFileWithBytes(kept.c_str(), payload.data(), payload.size()));
  EXPECT_EQ(ReadText(kept), old);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"kept.obj"});
}

TEST_F(ReplaceFileTest, WritesAfterAFailureAreRefused) {
  Sys_ReplaceArmTestSeam({.failWrite = 1, .bufferSize = 4});
  SysReplaceFile out;
  ASSERT_TRUE(Sys_ReplaceOpen(out, folder.File("a").c_str()));
  EXPECT_FALSE(Sys_ReplaceWrite(out, "12345", 5));
  EXPECT_FALSE(Sys_ReplaceWrite(out, "6", 1));
  EXPECT_EQ(Sys_ReplaceRoom(out, 1), nullptr);
  EXPECT_FALSE(Sys_ReplaceCommit(out));
  EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(ReplaceFileTest, AbandonedOrDestroyedRecordLeavesNothing) {
  const std::string path = folder.File("a");
  WriteText(path, "old");
  {
    SysReplaceFile out;
    ASSERT_TRUE(Sys_ReplaceOpen(out, path.c_str()));
    Sys_ReplaceWrite(out, "new", 3);
  }
  SysReplaceFile out;
  ASSERT_TRUE(Sys_ReplaceOpen(out, path.c_str()));
  Sys_ReplaceAbandon(out);
  EXPECT_FALSE(Sys_ReplaceCommit(out));
  EXPECT_EQ(ReadText(path), "old");
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"a"});
}

TEST_F(ReplaceFileTest, LinkIsFollowedAndKept) {
  const std::string real = folder.File("real.obj");
  const std::string link = folder.File("link.obj");
  WriteText(real, "old");
  fs::create_symlink(real, link);
  ASSERT_TRUE(Sys_ReplaceFileWithBytes(link.c_str(), "new", 3));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(real), "new");
}

TEST_F(ReplaceFileTest, BareNameGoesToTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  const bool written = Sys_ReplaceFileWithBytes("bare.txt", "b", 1);
  fs::current_path(before);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadText(folder.File("bare.txt")), "b");
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"bare.txt"});
}

}  // namespace
