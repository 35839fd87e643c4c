// The recipes that decode or encode images, run under address-space limits
// from far too small to enough: every run ends with status 0, or with
// status 1, "out of memory" on standard error and no file at the target;
// never with a signal. AddressSanitizer reserves terabytes of address
// space, so only the plain build can run under such a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "host/output/HostPngWriter.h"
#include "support/AddressSanitizer.h"
#include "support/TestFiles.h"

namespace {

using kvltest::ShellQuote;

constexpr int kSide = 1024;  // 4 MiB of pixels: the limits bite inside the image work
// Below 8 MiB the dynamic loader cannot map the C++ library: kvlhost never
// starts, which no code of ours can answer.
constexpr long kFirstLimitMiB = 8;
constexpr long kLastLimitMiB = 512;

struct LimitedRun {
  int status = -1;  // -1: ended by a signal
  std::string err;
};

[[maybe_unused]] LimitedRun RunLimited(const kvltest::TempFolder& dir, long limitMiB,
                                       const std::string& args) {
  const std::string err = dir.File("err");
  const std::string command = "ulimit -v " + std::to_string(limitMiB * 1024) + " && exec '" + KVL_HOST_PATH +
                              "' " + args + " </dev/null >/dev/null 2>" + ShellQuote(err);
  LimitedRun run;
  run.status = kvltest::RunCommand(command).status;
  run.err = kvltest::ReadText(err);
  return run;
}

// A painted-looking image, alpha first as the library keeps it.
[[maybe_unused]] std::vector<std::uint8_t> HostPixels() {
  std::vector<std::uint8_t> p(std::size_t{kSide} * kSide * 4);
  for (std::size_t y = 0; y < kSide; ++y) {
    for (std::size_t x = 0; x < kSide; ++x) {
      std::uint8_t* q = &p[(y * kSide + x) * 4];
      q[0] = static_cast<std::uint8_t>(255 - (x ^ y) / 16);
      q[1] = static_cast<std::uint8_t>(x / 4 + (x * y) % 7);
      q[2] = static_cast<std::uint8_t>(y / 4);
      q[3] = static_cast<std::uint8_t>((x + y) / 8 + (x * 31 + y * 17) % 5);
    }
  }
  return p;
}

TEST(KvlhostMemoryLimit, ImageRecipesSucceedOrSayOutOfMemoryUnderEveryLimit) {
#if defined(KVL_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  kvltest::TempFolder dir{"kvlhost-memory"};
  const std::vector<std::uint8_t> pixels = HostPixels();
  ABitMap map;
  ASSERT_NE(map.Allocate(kSide, kSide, 32), nullptr);
  std::copy(pixels.begin(), pixels.end(), map.pixels);
  ASSERT_EQ(map.SavePSD(dir.NewFile("image.psd").c_str(), true, 0), 0);
  map.Free();
  PngWriteOptions host;
  host.alphaFirst = true;
  ASSERT_EQ(
      WritePngFile(dir.File("image.png"), pixels.data(), kSide, kSide, 4, std::ptrdiff_t{kSide} * 4, host),
      "");
  const std::string psd = ShellQuote(dir.File("image.psd")), png = ShellQuote(dir.File("image.png"));
  // A second copy of the library, loaded beside the one kvlhost links: it
  // shares that one's allocation flag.
  std::filesystem::copy_file(KVL_PLUGIN_PATH, dir.File("copy.so"));
  const std::string copy = "--plugin " + ShellQuote(dir.File("copy.so")) + " ";
  const std::string out = dir.File("out");
  const std::string target = ShellQuote(out);
  const std::vector<std::string> recipes = {
      "psd-export " + psd + " " + target,
      "psd-export " + psd + " " + target + " --alpha",
      "thumbnail " + png + " " + target + " --size 100",
      "thumbnail " + psd + " " + target + " --size 100",
      copy + "thumbnail " + png + " " + target + " --size 100",
      "psd-layers " + target + " " + png + " " + png,
      "preview " + ShellQuote(std::string(KVL_FIXTURES) + "/host/parts.obj") + " " + target + " --size 1024",
  };
  for (const std::string& args : recipes) {
    SCOPED_TRACE(args);
    int refused = 0;
    bool succeeded = false;
    // Every limit, not just up to the first that is enough: a recipe whose
    // threads take more memory where more is allowed can fail above it.
    for (long limit = kFirstLimitMiB; limit <= kLastLimitMiB; limit += limit / 8) {
      std::filesystem::remove(out);
      const LimitedRun run = RunLimited(dir, limit, args);
      ASSERT_NE(run.status, -1) << "ended by a signal at " << limit << " MiB: " << run.err;
      // Under the smallest limits the second copy does not fit at all.
      if (args.starts_with(copy) && run.status == 2 &&
          run.err.find("cannot load plug-in") != std::string::npos)
        continue;
      ASSERT_TRUE(run.status == 0 || run.status == 1)
          << limit << " MiB: status " << run.status << ": " << run.err;
      succeeded = run.status == 0;
      if (succeeded) continue;
      ++refused;
      std::string said = run.err;  // the OBJ reader's message begins with a capital
      std::transform(said.begin(), said.end(), said.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_NE(said.find("out of memory"), std::string::npos) << limit << " MiB: " << run.err;
      EXPECT_FALSE(std::filesystem::exists(out)) << limit << " MiB";
    }
    EXPECT_TRUE(succeeded) << "the largest limit was not enough";
    // The walk must have started below what the recipe needs.
    EXPECT_GT(refused, 3);
  }
}

}  // namespace
