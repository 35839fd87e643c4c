#include "platform/ChooserProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kvl::platform {

namespace {

// What GTK prints when it cannot reach the display named in DISPLAY. The
// exit status is 1 then, the same as a cancel.
constexpr std::string_view kNoDisplayMessage = "cannot open display";
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Closes a descriptor on scope exit.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  void Close() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

// A host may have closed its standard descriptors, so a new pipe can land on
// 0, 1 or 2, where the child's own redirections would clobber it.
bool MoveAboveStandardDescriptors(Descriptor& d) noexcept {
  if (d.fd > 2) return true;
  const int moved = ::fcntl(d.fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  d.Close();
  d.fd = moved;
  return true;
}

bool OpenPipe(Pipe& p) noexcept {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return MoveAboveStandardDescriptors(p.read) && MoveAboveStandardDescriptors(p.write);
}

// Spawn settings, released on scope exit.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool haveActions = false;
  bool haveAttributes = false;
  ~SpawnSetup() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttributes) posix_spawnattr_destroy(&attributes);
  }
};

bool PrepareSpawn(SpawnSetup& s, int outFd, int errFd) noexcept {
  if (posix_spawn_file_actions_init(&s.actions) != 0) return false;
  s.haveActions = true;
  if (posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&s.actions, outFd, 1) != 0 ||
      posix_spawn_file_actions_adddup2(&s.actions, errFd, 2) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(&s.actions, 3) != 0) {
    return false;
  }
  if (posix_spawnattr_init(&s.attributes) != 0) return false;
  s.haveAttributes = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  return posix_spawnattr_setflags(&s.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
         posix_spawnattr_setsigmask(&s.attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(&s.attributes, &defaults) == 0;
}

// Looks for the no-display message in a stream read in pieces, keeping only
// the bytes a match could still begin with.
struct MessageWatch {
  std::string tail;
  bool seen = false;
  void Feed(const char* data, std::size_t n) {
    if (seen) return;
    tail.append(data, n);
    if (tail.find(kNoDisplayMessage) != std::string::npos) {
      seen = true;
      tail.clear();
      return;
    }
    const std::size_t keep = kNoDisplayMessage.size() - 1;
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  }
};

struct Drained {
  std::string output;
  bool outputTooLong = false;
  bool noDisplayMessage = false;
  bool readFailed = false;
};

// Reads both pipes until the child closes them. Reading only one would let
// the child block on the other once it is full (GTK writes screens of
// warnings to stderr when it finds no session bus).
// Stops early only when reading fails or memory runs out; the caller then
// closes the pipes, which ends a child that is still writing.
void DrainPipes(int outFd, int errFd, std::string& chunk, Drained& d) noexcept try {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  MessageWatch watch;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      d.readFailed = true;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (n < 0) d.readFailed = true;
        fds[i].fd = -1;
        continue;
      }
      const auto got = static_cast<std::size_t>(n);
      if (i == 1) {
        watch.Feed(chunk.data(), got);
      } else if (d.output.size() + got <= kChooserOutputLimit) {
        d.output.append(chunk.data(), got);
      } else {
        d.outputTooLong = true;  // keep draining so the child can finish
      }
    }
  }
  d.noDisplayMessage = watch.seen;
} catch (...) {
  d.readFailed = true;
}

// The child's status, or nothing when it cannot be had: a host that sets
// SIGCHLD to SIG_IGN has its children reaped by the kernel.
bool WaitForChild(pid_t pid, int& status) noexcept {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

ChooserOutcome OutcomeOfExit(int status, const Drained& d) noexcept {
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 0:
        return ChooserOutcome::Chosen;
      case 1:
        return d.noDisplayMessage ? ChooserOutcome::NoDisplay : ChooserOutcome::Cancelled;
      case 127:
        return ChooserOutcome::Missing;  // what a wrapper's shell says for "not found"
      default:
        return ChooserOutcome::Failed;
    }
  }
  return ChooserOutcome::Failed;  // killed by a signal
}

// Without an exit status, only the output tells: the chooser always ends a
// choice with one line feed, and prints nothing when cancelled.
ChooserOutcome OutcomeOfOutput(const Drained& d) noexcept {
  if (d.noDisplayMessage) return ChooserOutcome::NoDisplay;
  if (d.output.empty()) return ChooserOutcome::Cancelled;
  return d.output.back() == '\n' ? ChooserOutcome::Chosen : ChooserOutcome::Failed;
}

std::vector<char*> PointerArray(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

ChooserRun Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ChooserRun run;
  if (argv.empty() || argv[0].empty()) return run;
  Pipe out, err;
  SpawnSetup setup;
  if (!OpenPipe(out) || !OpenPipe(err) || !PrepareSpawn(setup, out.write.fd, err.write.fd)) return run;
  std::vector<char*> args = PointerArray(argv);
  std::vector<char*> envp = PointerArray(env);
  std::string chunk(kReadChunk, '\0');
  pid_t pid = -1;
  const int spawnError =
      posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), envp.data());
  out.write.Close();
  err.write.Close();
  if (spawnError != 0) {
    run.outcome = spawnError == ENOENT ? ChooserOutcome::Missing : ChooserOutcome::Failed;
    return run;
  }
  Drained drained;
  DrainPipes(out.read.fd, err.read.fd, chunk, drained);
  out.read.Close();
  err.read.Close();
  int status = 0;
  const bool exitKnown = WaitForChild(pid, status);
  if (drained.outputTooLong || drained.readFailed) return run;
  run.outcome = exitKnown ? OutcomeOfExit(status, drained) : OutcomeOfOutput(drained);
  if (run.outcome == ChooserOutcome::Chosen) run.output = std::move(drained.output);
  return run;
}

}  // namespace

bool DisplayConfigured() noexcept {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

ChooserRun RunChooserProgram(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) noexcept {
  try {
    return Run(argv, env);
  } catch (...) {
    return ChooserRun{};  // out of memory: Failed
  }
}

}  // namespace kvl::platform
