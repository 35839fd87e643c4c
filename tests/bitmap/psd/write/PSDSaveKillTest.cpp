// A save killed in the middle of its file: the writer is stopped at a chosen
// system write in a child process, the folder is looked at while it waits,
// and again after the kill. Nothing may be at a new target, and an old
// target keeps its bytes, at either moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "support/TestFiles.h"
#include "system/SysReplaceFile.h"

namespace {

namespace fs = std::filesystem;

int sReady = -1;  // the pipe's writing end, in the child
long sStopAt = 0;

// At write sStopAt, tells the parent the writer is there, then waits to be
// killed.
void StopAtWrite(long write) {
  if (write != sStopAt) return;
  (void)!::write(sReady, "w", 1);
  for (;;) pause();
}

struct FilledMap {
  ABitMap map;
  explicit FilledMap(int side, int seed) {
    map.Allocate(side, side, 32);
    for (std::int64_t i = 0; i < map.BufferBytes(); ++i) map.pixels[i] = static_cast<std::uint8_t>(i * seed);
  }
  ~FilledMap() { map.Free(); }
};

enum class Save { SinglePlaneFile, LayeredFile };

// 400 x 400 and 256 x 256 pixels: some 480 and 650 KB, well over 100 writes
// of the 4 KiB the seam sets.
int SaveIn(Save save, const std::string& path) {
  if (save == Save::SinglePlaneFile) {
    FilledMap image(400, 7);
    return image.map.SavePSD(path.c_str(), false, 0);
  }
  FilledMap base(256, 3), shading(256, 5);
  ABitMap* layers[] = {&base.map, &shading.map};
  return SavePSDMultiLayered(path.c_str(), layers, 2, &base.map, nullptr, 0);
}

struct KillCase {
  Save save;
  long stopAt;
  int signal;
  bool targetExists;
};

class PSDSaveKill : public testing::TestWithParam<KillCase> {};

TEST_P(PSDSaveKill, LeavesNothingAtANewTargetAndAnOldOneAsItWas) {
  const KillCase c = GetParam();
  kvltest::TempFolder dir{"kvl-psd-kill"};
  const std::string target = dir.File("out.psd");
  const kvltest::Bytes old = {'o', 'l', 'd'};
  if (c.targetExists) kvltest::WriteBytes(target, old);
  const std::set<std::string> before = dir.Entries();

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    sReady = ready[1];
    sStopAt = c.stopAt;
    Sys_ReplaceArmTestSeam({.bufferSize = 4096, .beforeWrite = StopAtWrite});
    SaveIn(c.save, "!:" + target);
    _exit(3);  // the save ended without reaching the write it was to stop at
  }
  close(ready[1]);
  char byte = 0;
  const bool stopped = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  const auto targetIsAsBefore = [&] {
    return c.targetExists ? kvltest::ReadBytes(target) == old : !fs::exists(fs::symlink_status(target));
  };
  if (stopped) {
    EXPECT_TRUE(targetIsAsBefore()) << "while the file is being written";
    EXPECT_EQ(dir.Entries(), before);
    kill(child, c.signal);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(stopped) << "the writer never reached write " << c.stopAt;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_TRUE(targetIsAsBefore()) << "after the kill";
  EXPECT_EQ(dir.Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(WriteAndSignal, PSDSaveKill,
                         testing::Values(KillCase{Save::SinglePlaneFile, 1, SIGKILL, false},
                                         KillCase{Save::SinglePlaneFile, 100, SIGTERM, false},
                                         KillCase{Save::SinglePlaneFile, 100, SIGKILL, true},
                                         KillCase{Save::LayeredFile, 1, SIGTERM, false},
                                         KillCase{Save::LayeredFile, 100, SIGKILL, false},
                                         KillCase{Save::LayeredFile, 100, SIGTERM, true}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                           const KillCase& c = info.param;
                           return std::string(c.save == Save::SinglePlaneFile ? "Single" : "Layered") +
                                  "AtWrite" + std::to_string(c.stopAt) +
                                  (c.signal == SIGKILL ? "Killed" : "Terminated") +
                                  (c.targetExists ? "OverAFile" : "AsANewFile");
                         });

}  // namespace
