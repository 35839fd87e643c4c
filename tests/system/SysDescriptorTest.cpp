// The descriptor-level helpers every file reader shares: opening only regular
// files, and reads and writes that a signal cannot cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "support/TestFiles.h"
#include "system/SysOpenRegularFile.h"
#include "system/SysRetryIO.h"

namespace {

TEST(SysOpenRegularFile, RegularFilesOpenBlockingWithTheirSize) {
  const kvltest::TempFolder dir;
  const std::string path = dir.Create("a.txt", "hello");
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "read-write" : "read-only");
    std::uint64_t size = 0;
    const int fd = SysOpenRegularFile(path.c_str(), write, &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(write, ::write(fd, "J", 1) == 1);
    close(fd);
  }
  // Opening for writing neither truncates nor appends.
  EXPECT_EQ(kvltest::ReadText(path), "Jello");
}

TEST(SysOpenRegularFile, EverythingElseIsRefusedWithoutWaiting) {
  const kvltest::TempFolder dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block a plain open until one came.
  const struct {
    const char* what;
    const char* path;
  } cases[] = {{"folder", dir.path().c_str()},
               {"fifo without writer", fifo.c_str()},
               {"device", "/dev/null"},
               {"missing", "/nonexistent/kvl"},
               {"null", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool write : {false, true}) {
      std::uint64_t size = 77;
      EXPECT_EQ(SysOpenRegularFile(c.path, write, &size), -1);
      EXPECT_EQ(size, 77u) << "the size is given for an opened file only";
    }
  }
}

// SIGALRM with a handler installed without SA_RESTART, as a host may do:
// a read or write it interrupts fails with EINTR unless retried.
class InterruptingTimer {
 public:
  InterruptingTimer() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &previous_);
    itimerval every{{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~InterruptingTimer() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
};

TEST(SysRetryIO, SignalsDoNotEndAReadOrWriteThatWaits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    // The writer arrives long after several interruptions of the reader.
    const InterruptingTimer timer;
    // The signal must reach the reader: the writer starts with it blocked.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      EXPECT_EQ(SysWrite(fds[1], "abc", 3), 3);
    });
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    char got[3] = {};
    const ssize_t n = SysRead(fds[0], got, sizeof got);
    writer.join();
    ASSERT_EQ(n, 3) << std::strerror(errno);
    EXPECT_EQ(std::string(got, 3), "abc");
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(SysRetryIO, PositionedReadsAndRealFailures) {
  const kvltest::TempFolder dir;
  const int fd = SysOpenRegularFile(dir.Create("f", "0123456789").c_str(), false);
  ASSERT_GE(fd, 0);
  char got[4] = {};
  EXPECT_EQ(SysReadAt(fd, got, 4, 6), 4);
  EXPECT_EQ(std::string(got, 4), "6789");
  EXPECT_EQ(SysReadAt(fd, got, 4, 10), 0);
  EXPECT_EQ(SysWrite(fd, "x", 1), -1);  // opened read-only
  EXPECT_EQ(errno, EBADF);
  close(fd);
  EXPECT_EQ(SysRead(fd, got, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
