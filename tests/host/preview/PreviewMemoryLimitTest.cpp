// Previews under address-space limits from far too small to enough: every
// run ends with status 0, or with status 1, "out of memory" on standard
// error and no picture at the target; never with a signal, also when the
// limit leaves no room for the worker threads' stacks. AddressSanitizer
// reserves terabytes of address space, so only the plain build runs this.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/AddressSanitizer.h"
#include "support/TestFiles.h"

namespace {

using kvltest::ShellQuote;

// Below 8 MiB the dynamic loader cannot map the C++ library.
constexpr long kFirstLimitMiB = 8;
constexpr long kLastLimitMiB = 1024;

// A 60 x 60 grid of quads on a gentle slope, the left half in group "left".
std::string Grid() {
  constexpr int kSide = 60;
  std::string text;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x) {
      text +=
          "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string((x + y) % 7 * 0.1) + "\n";
    }
  }
  for (const char* group : {"left", "right"}) {
    text += std::string("g ") + group + "\n";
    for (int y = 0; y < kSide; ++y) {
      for (int x = group[0] == 'l' ? 0 : kSide / 2; x < (group[0] == 'l' ? kSide / 2 : kSide); ++x) {
        const int v = y * (kSide + 1) + x + 1;
        text += "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + kSide + 2) +
                " " + std::to_string(v + kSide + 1) + "\n";
      }
    }
  }
  return text;
}

TEST(PreviewMemoryLimit, PreviewsSucceedOrSayOutOfMemoryUnderEveryLimit) {
#if defined(KVL_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here leaves";
#endif
  const kvltest::TempFolder dir{"kvl-preview-memory"};
  const std::string obj = ShellQuote(dir.Create("grid.obj", Grid()));
  const std::string out = dir.File("out.png");
  const std::string err = dir.File("err");
  for (const std::string& args :
       {"preview " + obj + " " + ShellQuote(out) + " --size 2048x1536",
        "mask " + obj + " --group 1 --preview " + ShellQuote(out) + " --size 2048x1536"}) {
    SCOPED_TRACE(args);
    int refused = 0;
    bool succeeded = false;
    for (long limit = kFirstLimitMiB; limit <= kLastLimitMiB && !succeeded; limit += limit / 8) {
      std::filesystem::remove(out);
      const std::string command = "ulimit -v " + std::to_string(limit * 1024) + " && exec '" + KVL_HOST_PATH +
                                  "' " + args + " </dev/null >/dev/null 2>" + ShellQuote(err);
      const int status = kvltest::RunCommand(command).status;
      const std::string message = kvltest::ReadText(err);
      ASSERT_TRUE(status == 0 || status == 1) << limit << " MiB: status " << status << ": " << message;
      succeeded = status == 0;
      if (succeeded) {
        EXPECT_TRUE(std::filesystem::exists(out)) << limit << " MiB";
        continue;
      }
      ++refused;
      // The reader's own words begin with a capital.
      EXPECT_TRUE(message.find("out of memory") != std::string::npos ||
                  message.find("Out of memory") != std::string::npos)
          << limit << " MiB: " << message;
      EXPECT_FALSE(std::filesystem::exists(out)) << limit << " MiB";
    }
    EXPECT_TRUE(succeeded) << "no limit up to " << kLastLimitMiB << " MiB was enough";
    EXPECT_GT(refused, 3) << "the walk must start below what the preview needs";
  }
}

}  // namespace
