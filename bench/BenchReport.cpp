/*
 * Turns figures into table text, shows progress on stderr and parses option pairs, each function
 * on its own.
 */
#include "bench/BenchReport.h"

#include <unistd.h>

#include <cstdio>

std::string Format(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

std::string Target(double ratio, double limit) {
  // The unrounded ratio is compared: 1.004 against 1.00 misses, while an equal ratio is met.
  return Format("≤ %.2f: ", limit) + (ratio <= limit ? "met" : "MISSED");
}

void Progress(const std::string& what, int run, int runs) {
  if (isatty(2)) {
    // run counts from 0, so the last one, runs - 1, ends the line.
    std::fprintf(stderr, "\r%-60s run %d/%d", what.c_str(), run + 1, runs);
    if (run + 1 == runs) std::fputc('\n', stderr);
  } else if (run == 0) {
    std::fprintf(stderr, "%s: %d runs\n", what.c_str(), runs);
  }
}

bool TakeBenchOptions(int argc, char** argv, const std::vector<BenchOption>& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const BenchOption* found = nullptr;
    for (const BenchOption& option : options) {
      if (arg == option.name) found = &option;
    }
    if (found == nullptr || i + 1 >= argc) return false;
    // The increment consumes the value, so even one that looks like an option name is not matched.
    found->take(argv[++i]);
  }
  return true;
}
