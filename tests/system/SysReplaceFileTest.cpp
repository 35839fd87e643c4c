#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/TestFiles.h"
#include "system/SysMemory.h"
#include "system/SysReplaceFile.h"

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

// At the full flush size the buffer starts small and grows: room of up to
// the largest size at any fill level, and writes past several flushes, give
// the bytes in order and exactly the system writes a full-size buffer makes
// (one each time the fill reaches the flush size, then the rest).
TEST_F(ReplaceFileTest, GrowingBufferKeepsBytesAndFlushPoints) {
  constexpr std::size_t kFlushAt = std::size_t{256} * 1024;
  std::string payload;
  for (int i = 0; payload.size() < 3 * kFlushAt + 1000; ++i) payload += "v " + std::to_string(i) + " 0.5 1\n";
  Sys_ReplaceArmTestSeam({});
  const std::string path = folder.File("big.obj");
  SysReplaceFile out;
  ASSERT_TRUE(Sys_ReplaceOpen(out, path.c_str()));
  std::size_t at = 0, used = 0;
  long flushes = 0;
  for (std::size_t step = 0; at < payload.size(); ++step) {
    const std::size_t piece =
        std::min<std::size_t>(step % 3 == 0 ? 70000 : 1 + step * 7919 % 5000, payload.size() - at);
    if (step % 2 == 0 && piece <= kSysReplaceMaxRoom) {
      char* room = Sys_ReplaceRoom(out, kSysReplaceMaxRoom);
      ASSERT_NE(room, nullptr);
      std::copy_n(payload.data() + at, piece, room);
      Sys_ReplaceAdvance(out, piece);
      used += piece;
    } else {
      ASSERT_TRUE(Sys_ReplaceWrite(out, payload.data() + at, piece));
      used += piece;
      // A write fills the buffer up to the flush size, hands it over and
      // keeps the rest.
      while (used >= kFlushAt) {
        used -= kFlushAt;
        ++flushes;
      }
      at += piece;
      continue;
    }
    if (used >= kFlushAt) {
      used = 0;
      ++flushes;
    }
    at += piece;
  }
  ASSERT_TRUE(Sys_ReplaceCommit(out));
  EXPECT_EQ(Sys_ReplaceTestSeamWrites(), flushes + (used > 0 ? 1 : 0));
  EXPECT_EQ(ReadText(path), payload);
}

// The buffer's growth can run out of memory mid-write: every allocation in
// turn fails, each time the result is false and the old file stays.
TEST_F(ReplaceFileTest, AllocationFailureWhileGrowingKeepsTarget) {
  const std::string payload(std::size_t{200} * 1024, 'x');
  const std::string path = folder.File("kept.obj");
  WriteText(path, "old");
  long failAt = 1;
  for (;; ++failAt) {
    SCOPED_TRACE("failing allocation " + std::to_string(failAt));
    Sys_MemArmTestSeam(failAt);
    const bool written = Sys_ReplaceFileWithBytes(path.c_str(), payload.data(), payload.size());
    const long calls = Sys_MemTestSeamCalls();
    Sys_MemDisarmTestSeam();
    if (written) break;
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"kept.obj"});
    ASSERT_LT(failAt, 64);
    ASSERT_GE(calls, failAt);
  }
  EXPECT_GT(failAt, 2) << "growing took allocations after the first";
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

  for (const bool named : {false, true}) {
    for (long n = 1; n <= writes; ++n) {
      SCOPED_TRACE("failing write " + std::to_string(n) + (named ? ", named temporary" : ""));
      Sys_ReplaceArmTestSeam({.failWrite = n, .bufferSize = 64, .noUnnamed = named});
      EXPECT_FALSE(Sys_ReplaceFileWithBytes(kept.c_str(), payload.data(), payload.size()));
      Sys_ReplaceArmTestSeam({.failWrite = n, .bufferSize = 64, .noUnnamed = named});
      EXPECT_FALSE(Sys_ReplaceFileWithBytes(fresh.c_str(), payload.data(), payload.size()));
      EXPECT_EQ(ReadText(kept), old);
      EXPECT_EQ(folder.Entries(), std::set<std::string>{"kept.obj"});
    }
  }

  for (const SysReplaceTestSeam seam :
       {SysReplaceTestSeam{.failClose = true}, SysReplaceTestSeam{.failClose = true, .noUnnamed = true},
        SysReplaceTestSeam{.failClose = true, .failLink = true}}) {
    for (const std::string& target : {kept, fresh}) {
      Sys_ReplaceArmTestSeam(seam);
      EXPECT_FALSE(Sys_ReplaceFileWithBytes(target.c_str(), payload.data(), payload.size()));
      EXPECT_EQ(ReadText(kept), old);
      EXPECT_EQ(folder.Entries(), std::set<std::string>{"kept.obj"});
    }
  }
}

// Named from the start where the file system has no unnamed files, or copied
// to a named one where an unnamed file cannot be linked: the same bytes, the
// old permissions, nothing left beside the target.
TEST_F(ReplaceFileTest, TemporariesWithoutO_TMPFILEOrWithoutLinkingGiveTheSameFile) {
  const std::string payload = Payload();
  const std::string path = folder.File("model.obj");
  for (const SysReplaceTestSeam seam : {SysReplaceTestSeam{.bufferSize = 50, .noUnnamed = true},
                                        SysReplaceTestSeam{.bufferSize = 50, .failLink = true}}) {
    for (const bool exists : {false, true}) {
      fs::remove(path);
      if (exists) {
        WriteText(path, "old");
        ASSERT_EQ(chmod(path.c_str(), 0604), 0);
      }
      Sys_ReplaceArmTestSeam(seam);
      ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), payload.data(), payload.size()));
      EXPECT_EQ(ReadText(path), payload);
      EXPECT_EQ(folder.Entries(), std::set<std::string>{"model.obj"});
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      if (exists) {
        EXPECT_EQ(info.st_mode & 07777, 0604u);
      }
    }
  }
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

// A dangling link, relative and through a second link, gets the file it
// names; the links stay links. A loop of links is refused.
TEST_F(ReplaceFileTest, DanglingLinkGetsItsFileCreatedAndLoopsAreRefused) {
  fs::create_directory(folder.File("sub"));
  fs::create_symlink("sub/real.obj", folder.File("first.obj"));
  fs::create_symlink("first.obj", folder.File("second.obj"));
  for (const bool named : {false, true}) {
    fs::remove(folder.File("sub/real.obj"));
    Sys_ReplaceArmTestSeam({.noUnnamed = named});
    ASSERT_TRUE(Sys_ReplaceFileWithBytes(folder.File("second.obj").c_str(), "new", 3));
    EXPECT_TRUE(fs::is_symlink(folder.File("first.obj")));
    EXPECT_TRUE(fs::is_symlink(folder.File("second.obj")));
    EXPECT_EQ(ReadText(folder.File("sub/real.obj")), "new");
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"first.obj", "second.obj", "sub"}));
  }

  fs::create_symlink("loop-b", folder.File("loop-a"));
  fs::create_symlink("loop-a", folder.File("loop-b"));
  EXPECT_FALSE(Sys_ReplaceFileWithBytes(folder.File("loop-a").c_str(), "x", 1));
  EXPECT_TRUE(fs::is_symlink(folder.File("loop-a")));
  EXPECT_EQ(folder.EntryCount(), 5u);
}

// ---- in a child process, under real limits and signals ----

// Runs body in a child process and returns its exit status, or 128 + the
// signal that ended it.
template <class Body>
int InChild(Body&& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file-size limit with SIGXFSZ at its default action (which would end the
// process): the write fails cleanly, the old file stays, no temporary is
// left, and the thread's signal mask is as it was, with nothing pending.
TEST_F(ReplaceFileTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  const std::string kept = folder.Create("kept.obj", "the user's file\n");
  const std::string fresh = folder.File("fresh.obj");
  const int status = InChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const std::string big(1 << 20, 'x');
    for (const bool named : {false, true}) {
      Sys_ReplaceArmTestSeam({.noUnnamed = named});
      if (Sys_ReplaceFileWithBytes(kept.c_str(), big.data(), big.size())) return 11;
      if (Sys_ReplaceFileWithBytes(fresh.c_str(), big.data(), big.size())) return 12;
    }
    sigset_t mask, pending;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    if (sigismember(&mask, SIGXFSZ) || sigismember(&pending, SIGXFSZ)) return 13;
    // Within the limit, writing still works.
    return Sys_ReplaceFileWithBytes(fresh.c_str(), "small", 5) ? 0 : 14;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(kept), "the user's file\n");
  EXPECT_EQ(ReadText(fresh), "small");
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"fresh.obj", "kept.obj"}));
}

// A process ended by SIGTERM in the middle of a write leaves the old file and
// nothing else: the temporary never had a name.
TEST_F(ReplaceFileTest, AProcessKilledMidWriteLeavesNoTemporary) {
  const std::string kept = folder.Create("kept.obj", "the user's file\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    SysReplaceFile out;
    if (!Sys_ReplaceOpen(out, kept.c_str())) _exit(1);
    const std::string chunk(1 << 20, 'x');
    Sys_ReplaceWrite(out, chunk.data(), chunk.size());
    (void)!write(ready[1], "w", 1);
    for (int i = 0; i < 60000; ++i) {  // about a minute: the parent ends it long before
      Sys_ReplaceWrite(out, chunk.data(), 1024);
      usleep(1000);
    }
    _exit(2);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadText(kept), "the user's file\n");
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"kept.obj"});
}

// A writer killed between naming its temporary and renaming it leaves the
// complete new file under the target's own temporary name, the target as it
// was; the next replacement of that target removes it.
TEST_F(ReplaceFileTest, AKillBeforeTheRenameLeavesATemporaryTheNextReplaceRemoves) {
  const std::string path = folder.File("model.obj");
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed until the commit" : "named from the start");
    WriteText(path, "old\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Sys_ReplaceArmTestSeam({.noUnnamed = !unnamed, .beforeRename = [] { raise(SIGKILL); }});
      Sys_ReplaceFileWithBytes(path.c_str(), "new\n", 4);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ReadText(path), "old\n");
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"model.obj", ".model.obj.kvl0.tmp"}));
    EXPECT_EQ(ReadText(folder.File(".model.obj.kvl0.tmp")), "new\n");

    ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "newer\n", 6));
    EXPECT_EQ(ReadText(path), "newer\n");
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"model.obj"});
  }
}

// A replacement of the same target that starts while another writer's
// temporary waits for its rename leaves that temporary alone: both writers
// succeed, the later rename wins, and nothing is left beside the target.
TEST_F(ReplaceFileTest, ALiveWritersTemporaryIsNotTakenForAStaleOne) {
  const std::string path = folder.Create("model.obj", "old");
  static std::string sTarget;
  static bool sOtherWritten;
  sTarget = path;
  sOtherWritten = false;
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed until the commit" : "named from the start");
    Sys_ReplaceArmTestSeam({.noUnnamed = !unnamed, .beforeRename = [] {
                              Sys_ReplaceDisarmTestSeam();
                              sOtherWritten = Sys_ReplaceFileWithBytes(sTarget.c_str(), "other", 5);
                            }});
    ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "first", 5));
    EXPECT_TRUE(sOtherWritten);
    EXPECT_EQ(ReadText(path), "first");
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"model.obj"});
  }
}

// Only unlocked regular files of the target's eight temporary names go: a
// live writer's temporary, links, pipes, folders and names of other targets
// or of other patterns stay.
TEST_F(ReplaceFileTest, StaleTemporaryRemovalTouchesNothingElse) {
  const std::string path = folder.Create("model.obj", "old");
  const std::string victim = folder.Create("victim.txt", "kept");
  folder.Create(".model.obj.kvl3.tmp", "stale");
  folder.Create(".model.obj.kvl7.tmp", "stale");
  // Plain files of other targets or other patterns.
  const std::set<std::string> plain = {
      ".model.obj.kvl8.tmp", ".model.obj.kvlA.tmp",  ".model.obj.kvl0.tmp.bak", "model.obj.kvl0.tmp",
      ".model.ob.kvl0.tmp",  "..model.obj.kvl0.tmp", ".other.obj.kvl0.tmp",     ".kvl0123456789ab.tmp"};
  for (const std::string& name : plain) folder.Create(name, "another's");
  // A live writer's temporary: locked by this process through another open.
  const int live = open(folder.File(".model.obj.kvl1.tmp").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  fs::create_symlink(victim, folder.File(".model.obj.kvl2.tmp"));
  ASSERT_EQ(mkfifo(folder.File(".model.obj.kvl4.tmp").c_str(), 0644), 0);
  fs::create_directory(folder.File(".model.obj.kvl5.tmp"));
  std::set<std::string> others = plain;
  others.insert({"model.obj", "victim.txt", ".model.obj.kvl1.tmp", ".model.obj.kvl2.tmp",
                 ".model.obj.kvl4.tmp", ".model.obj.kvl5.tmp"});

  ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "new", 3));
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_EQ(ReadText(victim), "kept");
  EXPECT_EQ(folder.Entries(), others);
  EXPECT_TRUE(fs::is_symlink(folder.File(".model.obj.kvl2.tmp")));

  // Once its writer is gone, the unlocked temporary is stale too.
  close(live);
  ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "newer", 5));
  std::set<std::string> left = others;
  left.erase(".model.obj.kvl1.tmp");
  EXPECT_EQ(folder.Entries(), left);
}

// A name too long for the temporary pattern around it still gets a file.
TEST_F(ReplaceFileTest, NamesTooLongForATemporarySlotAreStillReplaced) {
  const std::string path = folder.File(std::string(250, 'n'));
  WriteText(path, "old");
  for (const bool unnamed : {true, false}) {
    Sys_ReplaceArmTestSeam({.noUnnamed = !unnamed});
    ASSERT_TRUE(Sys_ReplaceFileWithBytes(path.c_str(), "new", 3));
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(folder.Entries().size(), 1u);
  }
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
