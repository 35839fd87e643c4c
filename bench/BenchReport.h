// What the benchmarks print and read: cell texts of their Markdown tables,
// one progress line per case on stderr, and command lines of "--name value"
// options.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One number through a printf format.
std::string Format(const char* fmt, double v);

// The target cell: the limit and whether the ratio keeps within it.
std::string Target(double ratio, double limit);

// One progress line per case on stderr, rewritten in place on a terminal.
void Progress(const std::string& what, int run, int runs);

// An option that takes one value.
struct BenchOption {
  const char* name;
  std::function<void(const char* value)> take;
};

// Hands every "--name value" pair to its option; false at the first argument
// that names none of them or lacks its value.
bool TakeBenchOptions(int argc, char** argv, const std::vector<BenchOption>& options);
