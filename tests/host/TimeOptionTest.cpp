// kvlhost --time: one wall-time line per call on standard error, in call
// order, while standard output stays exactly as without the option.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostRun.h"

namespace {

// A final newline adds no empty entry but a blank line inside the text does, so the number of
// entries can stand for the number of timed calls.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(KvlhostTime, PrintsEachCallsWallTimeOnStandardErrorOnly) {
  // The last call returns -1 for the capitalised name, yet it is timed like the others and the
  // exit status stays 0.
  const std::string calls = "-e Version -e 'SetThumbnail width 3' -e 'SetThumbnail Width 3'";
  const HostRun plain = RunHost(calls);
  const HostRun timed = RunHost("--time " + calls);
  ASSERT_EQ(timed.exitStatus, 0) << timed.err;
  EXPECT_EQ(timed.out, plain.out);
  EXPECT_EQ(plain.err, "");

  const std::vector<std::string> lines = Lines(timed.err);
  const char* names[] = {"Version", "SetThumbnail", "SetThumbnail"};
  ASSERT_EQ(lines.size(), 3u) << timed.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // regex_match must cover the whole line: "Version: 0.012 ms" passes, any extra text fails.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::string(names[i]) + R"(: \d+\.\d{3} ms)")))
        << lines[i];
  }
}

TEST(KvlhostTime, TimesTheCallsOfAScript) {
  // Four script lines hold two calls, so the comment and the blank line must add no time line.
  const HostRun run = RunHost("--time run -", "Version\n# comment\n\nVersion\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "Version -> 1.55\nVersion -> 1.55\n");
  EXPECT_EQ(Lines(run.err).size(), 2u) << run.err;
}

}  // namespace
