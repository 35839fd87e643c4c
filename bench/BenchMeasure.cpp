/*
 * Runs a piece of work in a forked child and brings its report back through a pipe. The child
 * resets its memory peak, does the work, reads the peak and sends the whole ChildReport as raw
 * bytes; the parent reads them and then reaps the child. The raw copy works because both sides are
 * the same program and the record holds no pointers. The memory figures come from Linux's /proc.
 */
#include "bench/BenchMeasure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

// A series out of range, or a sample beyond kMaxRuns, is dropped silently; runs[series] counts the
// samples kept.
void ChildReport::Add(int series, double s) {
  if (series < 0 || series >= kMaxSeries || runs[series] >= kMaxRuns) return;
  seconds[series][runs[series]++] = s;
}

// Text longer than 239 characters is cut, and the note stays terminated.
void ChildReport::Note(const std::string& text) { std::snprintf(note, sizeof note, "%s", text.c_str()); }

namespace {

long StatusKiB(std::string_view key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::string_view(line).substr(0, key.size()) == key) {
      // strtol skips the blanks after the key and stops at the unit: "VmRSS:   1234 kB" gives
      // 1234.
      kib = std::strtol(line + key.size(), nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

// Writing 5 to clear_refs sets the peak resident size back to the current one.
void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return;
  std::fputs("5", f);
  std::fclose(f);
}

// Loops because a write to a pipe may take only part of the bytes; an interrupted call is simply
// repeated.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the writing end closed before the full record arrived, which is how the parent
    // notices a child that died.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

long ResidentKiB() { return StatusKiB("VmRSS:"); }
long PeakResidentKiB() { return StatusKiB("VmHWM:"); }

void MarkMemoryBase(ChildReport& report) {
  ResetPeak();
  report.baseKiB = ResidentKiB();
}

ChildReport RunInChild(const std::function<void(ChildReport&)>& work) {
  ChildReport report;
  int fds[2];
  if (pipe(fds) != 0) {
    report.Note("pipe failed");
    return report;
  }
  // Without this the child would inherit unwritten stdio text and could print it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    report.Note("fork failed");
    return report;
  }
  if (pid == 0) {
    close(fds[0]);
    ChildReport mine;
    MarkMemoryBase(mine);
    work(mine);
    mine.peakKiB = PeakResidentKiB();
    const bool sent = WriteAll(fds[1], &mine, sizeof mine);
    // Skip destructors and exit handlers: freeing a large model is not part
    // of any measurement, and the parent's buffers must not be flushed twice.
    _exit(sent ? 0 : 1);
  }
  // While the parent held this end open, its read would never see end of file after a child's
  // death.
  close(fds[1]);
  const bool received = ReadAll(fds[0], &report, sizeof report);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!received) {
    // A partial read may have overwritten some of the record, so it starts afresh before the note
    // is set.
    report = ChildReport{};
    if (WIFSIGNALED(status)) {
      report.Note("child died with signal " + std::to_string(WTERMSIG(status)) + " (" +
                  strsignal(WTERMSIG(status)) + ")");
    } else {
      report.Note("child exited with status " + std::to_string(WEXITSTATUS(status)));
    }
  }
  return report;
}

// Sorts its own copy. An even count averages the middle two: 4, 1, 3, 2 gives 0.5 * (2 + 3) = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
