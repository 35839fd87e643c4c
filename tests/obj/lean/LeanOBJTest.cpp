/*
 * Runs the rescale and the vertex swap of the lean OBJ code on real files in a temporary folder
 * and compares the results line by line or byte for byte. A rescale takes two calls that share the
 * global inOBJ: LeanReadOBJ fills it with a marker comment and the rescaled lines, then
 * LeanWriteOBJ writes it out and empties it on success. LeanSwapVerts goes from file to file in
 * one call. Write failures are injected through a test seam in the file replacement code, which
 * stays global state too, so the fixture resets both around each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "obj/lean/LeanOBJ.h"
#include "support/TestFiles.h"
#include "system/SysReplaceFile.h"

namespace fs = std::filesystem;

namespace {

const fs::path kLeanFixtures = fs::path(KVL_FIXTURES) / "obj" / "lean";
const std::string kResized = "# Resized by Vintrel plugin for Kalvor";
const std::string kSwapped = "# written by Marrowgate plugin for Kalvor";

using kvltest::ReadText;
using kvltest::WriteText;

class LeanOBJTest : public ::testing::Test {
 protected:
  void SetUp() override { inOBJ.clear(); }
  void TearDown() override {
    // Runs even when an ASSERT has left the test body early, so an armed seam cannot make the
    // writes of a later test fail.
    Sys_ReplaceDisarmTestSeam();
    inOBJ.clear();
  }

  // The test framework builds a new fixture object for each test, so the folder starts without
  // files of other tests. The tests that count directory entries rely on that.
  kvltest::TempFolder folder{"kvl-lean"};
};

struct RescaleCase {
  std::string line;
  float scale;
  std::string expected;
};

TEST_F(LeanOBJTest, RescalesVertexLinesOnly) {
  // A scale of 0, -1 or NaN leaves the values alone, yet the line is still rebuilt: "1.0 2.50"
  // becomes "1 2.5". Rebuilding keeps six significant digits and drops a fourth number, a tail and
  // a carriage return. 3e38 fits a float and its product by 10 overflows to inf, which is written;
  // 1e39 fits no float, so that line stays as it was, while 1e-50 shrinks to 0.
  const RescaleCase cases[] = {
      {"v 1 2 3", 2, "v 2 4 6"},
      {"v 1 2 3", 0, "v 1 2 3"},
      {"v 1 2 3", -1, "v 1 2 3"},
      {"v 1 2 3", NAN, "v 1 2 3"},
      {"v 1.0 2.50 3", 1, "v 1 2.5 3"},
      {"v 1.0 2.50 3", 0, "v 1 2.5 3"},
      {"v 0.1234567 0 0", 1, "v 0.123457 0 0"},
      {"v 1000000 0 0", 1, "v 1e+06 0 0"},
      {"v 0.00001 -0 +1.5", 1, "v 1e-05 -0 1.5"},
      {"v 1 2 3 1", 2, "v 2 4 6"},
      {"v 1 2 3\r", 2, "v 2 4 6"},
      {"v  1\t2   3 # tail", 2, "v 2 4 6"},
      {"v 3e38 1 1", 10, "v inf 10 10"},
      {"v nan -inf 0", 2, "v nan -inf 0"},
      {"v 1e-50 1 1", 1, "v 0 1 1"},
      // Lines that are not vertex positions, or do not hold three numbers,
      // pass through unchanged.
      {" v 1 2 3", 2, " v 1 2 3"},
      {"v\t1 2 3", 2, "v\t1 2 3"},
      {"vt 0.5 0.5", 2, "vt 0.5 0.5"},
      {"vn 0 0 1", 2, "vn 0 0 1"},
      {"V 1 2 3", 2, "V 1 2 3"},
      {"v 1 2", 2, "v 1 2"},
      {"v 1 2 x", 2, "v 1 2 x"},
      {"v 1e39 0 0", 2, "v 1e39 0 0"},
      {"v ", 2, "v "},
  };
  const std::string path = folder.File("in.obj");
  for (const RescaleCase& c : cases) {
    SCOPED_TRACE("\"" + c.line + "\" scale " + std::to_string(c.scale));
    WriteText(path, c.line + "\n");
    ASSERT_TRUE(LeanReadOBJ(path.c_str(), c.scale));
    // inOBJ is not cleared between cases, so the exact two-line comparison also shows that each
    // read starts the list afresh.
    EXPECT_EQ(inOBJ.lines(), (std::vector<std::string>{kResized, c.expected}));
  }
}

TEST_F(LeanOBJTest, RescaleOfWholeFilesIsByteExact) {
  for (const char* name : {"mixed", "crlf"}) {
    SCOPED_TRACE(name);
    const std::string out = folder.File(std::string(name) + ".obj");
    ASSERT_TRUE(LeanReadOBJ((kLeanFixtures / (std::string(name) + ".obj")).c_str(), 2));
    ASSERT_TRUE(LeanWriteOBJ(out.c_str()));
    // A successful write gives up the lines; a second write would need a new read.
    EXPECT_TRUE(inOBJ.empty());
    EXPECT_EQ(ReadText(out), ReadText(kLeanFixtures / (std::string(name) + "-scaled-2.obj")));
  }
}

TEST_F(LeanOBJTest, EmptyInputGivesTheCommentAndASecondWriteFails) {
  const std::string in = folder.File("empty.obj");
  const std::string out = folder.File("out.obj");
  WriteText(in, "");
  ASSERT_TRUE(LeanReadOBJ(in.c_str(), 2));
  // No input lines still leave the marker comment in the list, so there is something to write. The
  // write then empties the list, and the second attempt is refused before it can touch the file.
  ASSERT_TRUE(LeanWriteOBJ(out.c_str()));
  EXPECT_EQ(ReadText(out), kResized + "\n");
  EXPECT_FALSE(LeanWriteOBJ(out.c_str()));
  EXPECT_EQ(ReadText(out), kResized + "\n");
}

TEST_F(LeanOBJTest, UnreadableInputLeavesTheListEmpty) {
  WriteText(folder.File("in.obj"), "v 1 2 3\n");
  // Fills the list first, so that finding it empty below proves a failed read drops older lines
  // and does not merely add none.
  ASSERT_TRUE(LeanReadOBJ(folder.File("in.obj").c_str(), 2));
  // A missing file, a folder and a device. The device delivers bytes without end, so reading it
  // instead of refusing it would not return.
  for (const std::string& path : {folder.File("missing.obj"), folder.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(LeanReadOBJ(path.c_str(), 2));
    EXPECT_TRUE(inOBJ.empty());
  }
  EXPECT_FALSE(LeanReadOBJ(nullptr, 2));
  EXPECT_FALSE(LeanWriteOBJ(folder.File("out.obj").c_str()));
}

// Runs call, which must not wait on the FIFO at fifoPath. Should it block
// in the open, a helper opens the FIFO's other end to release it, and the
// call is reported as blocked.
bool BlocksOnFifo(const std::string& fifoPath, const std::function<bool()>& call) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool blocked = false;
  std::thread release([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a call that finished before this thread began to wait, as well as
    // spurious wake-ups. Five seconds without a finish count as blocked.
    if (done.wait_for(lock, std::chrono::seconds(5), [&] { return finished; })) return;
    blocked = true;
    lock.unlock();
    // O_NONBLOCK keeps the helper from hanging in its turn: without a reader the open fails at
    // once. With a reader stuck in its own open, it succeeds and lets that reader go on, and the
    // close then gives it end of file.
    const int writer = open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  });
  const bool result = call();
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  done.notify_one();
  // The thread holds references to the locals above, so it has to end before they do. The join
  // also orders its write to blocked before the read in the return.
  release.join();
  EXPECT_FALSE(result);
  return blocked;
}

// A FIFO without a writer is refused at once, as a source, a destination or
// an input to rescale; opening it to read would wait for a writer forever.
TEST_F(LeanOBJTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = folder.File("pipe.obj");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string other = folder.File("other.obj");
  WriteText(other, "v 1 2 3\nf 1 1 1\n");
  EXPECT_FALSE(BlocksOnFifo(fifo, [&] { return LeanReadOBJ(fifo.c_str(), 2); }));
  EXPECT_TRUE(inOBJ.empty());
  EXPECT_FALSE(BlocksOnFifo(fifo, [&] { return LeanSwapVerts(fifo.c_str(), other.c_str()); }));
  EXPECT_FALSE(BlocksOnFifo(fifo, [&] { return LeanSwapVerts(other.c_str(), fifo.c_str()); }));
  // The regular file has served as destination and as source by now and must have kept its bytes
  // in both roles.
  EXPECT_EQ(ReadText(other), "v 1 2 3\nf 1 1 1\n");
}

TEST_F(LeanOBJTest, RewritesItsOwnInput) {
  const std::string path = folder.File("model.obj");
  // A NUL byte and a carriage return pass through; the last line gets its line feed.
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal; as a plain C string the text would end at the
  // NUL byte.
  WriteText(path, "# mine\nv 1 2 3\ng a\0b\r\nf 1 1 1"s);
  ASSERT_TRUE(LeanReadOBJ(path.c_str(), 0.5f));
  ASSERT_TRUE(LeanWriteOBJ(path.c_str()));
  EXPECT_EQ(ReadText(path), kResized + "\n# mine\nv 0.5 1 1.5\ng a\0b\r\nf 1 1 1\n"s);
}

// The output is the input itself: a failed write must not cost the user the
// file, and the lines stay for another attempt.
TEST_F(LeanOBJTest, FailedWriteKeepsFileAndLines) {
  const std::string path = folder.File("model.obj");
  std::string original;
  for (int i = 0; i < 50; ++i) original += "v " + std::to_string(i) + " 0 0\r\n";
  WriteText(path, original);
  ASSERT_TRUE(LeanReadOBJ(path.c_str(), 3));
  const std::vector<std::string> lines = inOBJ.lines();

  // The folder does not exist, so this attempt fails without any injected error.
  EXPECT_FALSE(LeanWriteOBJ(folder.File("no-folder/model.obj").c_str()));
  EXPECT_EQ(inOBJ.lines(), lines);

  // The list comes to 501 bytes, far more than a 32-byte buffer holds. The count of 3 checked
  // below confirms that the failure came at the third write and not already at the open.
  Sys_ReplaceArmTestSeam({.failWrite = 3, .bufferSize = 32});
  EXPECT_FALSE(LeanWriteOBJ(path.c_str()));
  EXPECT_EQ(Sys_ReplaceTestSeamWrites(), 3);
  EXPECT_EQ(ReadText(path), original);
  EXPECT_EQ(inOBJ.lines(), lines);

  Sys_ReplaceDisarmTestSeam();
  // Works without another read, because the failed attempts kept the lines.
  ASSERT_TRUE(LeanWriteOBJ(path.c_str()));
  // The 14 bytes after the comment are its line feed, "v 0 0 0" with a line feed, and "v 3 0": 1 +
  // 8 + 5. The input's carriage returns are gone, since vertex lines are rebuilt.
  EXPECT_EQ(ReadText(path).substr(0, kResized.size() + 14), kResized + "\nv 0 0 0\nv 3 0");
  // One entry, the model itself: the failed attempts left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(LeanOBJTest, SwapPutsSourceVerticesFirstAndDropsComments) {
  const std::string source = folder.File("source.obj");
  const std::string destination = folder.File("destination.obj");
  WriteText(source, "# src\nv 5 5 5\nf 1 2\nv 6 6 6\n");
  WriteText(destination, "# a\nv 0 0 0\ng x\nv 1 1 1\nf 1 2\n");
  ASSERT_TRUE(LeanSwapVerts(source.c_str(), destination.c_str()));
  // The face line of the source is not carried over; the destination's own other lines follow the
  // new vertices in their old order.
  EXPECT_EQ(ReadText(destination), kSwapped + "\nv 5 5 5\nv 6 6 6\ng x\nf 1 2\n");
  EXPECT_EQ(ReadText(source), "# src\nv 5 5 5\nf 1 2\nv 6 6 6\n");
}

// The vertex lines move to the top, so a relative corner is written as the
// absolute index it stood for; texture and normal indices keep their lines'
// order and stay relative.
TEST_F(LeanOBJTest, SwapKeepsWhatRelativeIndicesNamed) {
  struct Case {
    const char* what;
    std::string destination;
    std::string rest;  // the expected lines after the vertex lines
  };
  // An index -k becomes n + 1 - k, where n counts the vertex lines above it. In "relative" the
  // first -3 has three above it and gives 1, the second has four and gives 2. In the mixed case
  // -04 gives 4 + 1 - 4 = 1. The last case keeps -0, -x, words after a '#', and lines whose
  // keyword names no element.
  const Case cases[] = {
      {"absolute", "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\nv 0 0 0\nf 2 3 4\n", "f 1 2 3\nf 2 3 4\n"},
      {"relative", "v 0 0 0\nv 0 0 0\nv 0 0 0\nf -3 -2 -1\nv 0 0 0\nf -3 -2 -1\n", "f 1 2 3\nf 2 3 4\n"},
      {"mixed, with texture and normal indices",
       "v 0 0 0\nv 0 0 0\nvt 0 0\nv 0 0 0\nvn 0 0 1\nf 1/1/1 -2/-1/-1 -1//-1\nv 0 0 0\r\n"
       "F\t-1/1 2/-1  -04\r\nl -1 1\np -2\nfo -4 -3 -2\n",
       "vt 0 0\nvn 0 0 1\nf 1/1/1 2/-1/-1 3//-1\nF\t4/1 2/-1  1\r\nl 4 1\np 3\nfo 1 2 3\n"},
      {"not indices", "v 0 0 0\nv 0 0 0\nv 0 0 0\nv 0 0 0\nf -0 -x 1\ng -1\nusemtl -1\nf1 -1\nf -1 #-1 -2\n",
       "f -0 -x 1\ng -1\nusemtl -1\nf1 -1\nf 4 #-1 -2\n"},
  };
  const std::string source = folder.File("source.obj");
  const std::string destination = folder.File("destination.obj");
  // Four vertices, as many as each destination below has, because a swap between unequal counts is
  // refused.
  const std::string vertices = "v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\n";
  WriteText(source, vertices);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(destination, c.destination);
    ASSERT_TRUE(LeanSwapVerts(source.c_str(), destination.c_str()));
    EXPECT_EQ(ReadText(destination), std::string(kSwapped).append("\n").append(vertices).append(c.rest));
  }

  // A corner before the first vertex names nothing: refused, file kept.
  for (const std::string bad : {"v 0 0 0\nf -1 -2 -3\nv 0 0 0\nv 0 0 0\nv 0 0 0\n",
                                "v 0 0 0\nv 0 0 0\nv 0 0 0\nv 0 0 0\nl 1 -99999999999999999999999\n"}) {
    // In the first text -2 stands after a single vertex line, so it is refused although three more
    // vertices follow. The second index is too long for a 64-bit integer and must not wrap round
    // into a valid one.
    WriteText(destination, bad);
    EXPECT_FALSE(LeanSwapVerts(source.c_str(), destination.c_str()));
    EXPECT_EQ(ReadText(destination), bad);
  }
}

TEST_F(LeanOBJTest, SwapKeepsEachFilesLineEnds) {
  const std::string destination = folder.File("destination.obj");
  // The swap overwrites its destination, so it works on a copy and the fixture stays as it is.
  fs::copy_file(kLeanFixtures / "swap-destination-crlf.obj", destination);
  ASSERT_TRUE(LeanSwapVerts((kLeanFixtures / "swap-source.obj").c_str(), destination.c_str()));
  EXPECT_EQ(ReadText(destination), ReadText(kLeanFixtures / "swap-expected.obj"));
}

TEST_F(LeanOBJTest, RefusedSwapLeavesDestinationUntouched) {
  std::string eight, nine;
  for (int i = 0; i < 9; ++i) (i < 8 ? eight : nine) += "v " + std::to_string(i) + " 0 0\n";
  // The loop put only the ninth line into nine; with the first eight in front it holds all nine
  // vertices.
  nine = eight + nine;
  struct Case {
    const char* what;
    std::string source;
    std::string destination;
  };
  // The second case has equal counts and fails because no line besides comments and vertices
  // remains. In the third, the blank before the v keeps the line from counting as a vertex.
  const Case cases[] = {
      {"8 against 9 vertices", eight, nine + "f 1 2 3\n"},
      {"only comments and vertices", "v 1 1 1\n", "# a\nv 0 0 0\n# b\n"},
      {"source without vertices", "vt 1 1\n v 1 1 1\n", "v 0 0 0\nf 1 1 1\n"},
      {"destination without vertices", "v 1 1 1\n", "vt 0 0\nf 1 1 1\n"},
  };
  const std::string source = folder.File("source.obj");
  const std::string destination = folder.File("destination.obj");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(source, c.source);
    WriteText(destination, c.destination);
    EXPECT_FALSE(LeanSwapVerts(source.c_str(), destination.c_str()));
    EXPECT_EQ(ReadText(destination), c.destination);
  }

  // The source still holds the single vertex of the last case, so this pair would swap; the
  // missing or null path is the sole reason for each refusal below.
  WriteText(destination, "v 0 0 0\nf 1 1 1\n");
  EXPECT_FALSE(LeanSwapVerts(folder.File("missing.obj").c_str(), destination.c_str()));
  EXPECT_FALSE(LeanSwapVerts(source.c_str(), folder.File("missing.obj").c_str()));
  EXPECT_FALSE(fs::exists(folder.File("missing.obj")));
  EXPECT_FALSE(LeanSwapVerts(nullptr, destination.c_str()));
  EXPECT_FALSE(LeanSwapVerts(source.c_str(), nullptr));
}

TEST_F(LeanOBJTest, FailedSwapWriteLeavesDestinationUntouched) {
  const std::string source = folder.File("source.obj");
  const std::string destination = folder.File("destination.obj");
  WriteText(source, "v 5 5 5\nv 6 6 6\n");
  const std::string old = "# a\nv 0 0 0\ng x\nv 1 1 1\nf 1 2\n";
  WriteText(destination, old);
  // The first seam fails in the middle of the output, the second at the close, when the data has
  // already been handed over. Neither may reach the destination.
  for (const SysReplaceTestSeam seam :
       {SysReplaceTestSeam{.failWrite = 2, .bufferSize = 8}, SysReplaceTestSeam{.failClose = true}}) {
    Sys_ReplaceArmTestSeam(seam);
    EXPECT_FALSE(LeanSwapVerts(source.c_str(), destination.c_str()));
    EXPECT_EQ(ReadText(destination), old);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

}  // namespace
