// The switch that sends the pixel loops down their portable form. scripts/test
// runs the bitmap tests a second time with KVL_DISABLE_SIMD=1, and this test
// makes sure that run really is the portable one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bitmap/BitMapCpu.h"

namespace {

TEST(PixelPath, SwitchValues) {
  const struct {
    const char* value;
    bool disables;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(kvlpixels::SimdDisabledBy(c.value), c.disables);
  }
}

TEST(PixelPath, TheEnvironmentChoosesThePath) {
  const std::string path = kvlpixels::PixelPathName();
  if (kvlpixels::SimdDisabledBy(std::getenv("KVL_DISABLE_SIMD"))) {
    EXPECT_EQ(path, "portable");
    EXPECT_FALSE(kvlpixels::HasSse2());
    EXPECT_FALSE(kvlpixels::HasAvx2());
  } else {
#if defined(__SSE2__)
    EXPECT_NE(path, "portable");
#endif
#if defined(KVL_PIXELS_AVX2)
    EXPECT_EQ(kvlpixels::HasAvx2(), __builtin_cpu_supports("avx2") != 0);
#endif
  }
}

}  // namespace
