// Timing and memory for the benchmarks.
//
// Every measurement runs in a child process forked from a small parent, so
// that each load starts from the same heap and its peak resident memory can
// be read on its own: the child resets the kernel's high-water mark before
// the work and reads it afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kMaxSeries = 4;
inline constexpr int kMaxRuns = 32;
inline constexpr int kMaxValues = 8;

// What a child sends back: up to kMaxSeries timing series (seconds), a few
// case-specific figures, and the resident memory around the work. A plain
// record, so it crosses the pipe as bytes.
struct ChildReport {
  bool ok = false;
  char note[240] = {};
  int runs[kMaxSeries] = {};
  double seconds[kMaxSeries][kMaxRuns] = {};
  double values[kMaxValues] = {};
  long baseKiB = 0;  // resident memory when the work began
  long peakKiB = 0;  // highest resident memory during the work

  void Add(int series, double s);
  void Note(const std::string& text);
};

// Runs work in a forked child and returns its report. The child's peak is
// reset just before work; work may call MarkMemoryBase() itself after an
// untimed setup. A child that dies or reports nothing comes back with ok
// false and the reason in note.
ChildReport RunInChild(const std::function<void(ChildReport&)>& work);

// Resets the peak resident memory to the current one and stores it as the
// report's base.
void MarkMemoryBase(ChildReport& report);

// Current and peak resident memory of this process, in KiB (0 if unknown).
long ResidentKiB();
long PeakResidentKiB();

// Seconds since an arbitrary start, from a monotonic clock.
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values);
