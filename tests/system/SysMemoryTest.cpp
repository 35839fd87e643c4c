/*
 * Checks a byte-counting allocator, the fill, move and zero helpers, the tick counter and a few
 * hooks with no effect. The allocator tests share process-wide globals: a running total and two
 * flags. They therefore compare the total with a value read beforehand and set the flags
 * themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

TEST(CountingAllocator, CountsBytesEverHandedOutAndNeverSubtracts) {
  const std::int32_t before = gAllocatedMem;
  void* block = MY_MEM_MALLOC(100, "test");
  ASSERT_NE(block, nullptr);
  EXPECT_GE(Sys_GetMemSize(block), 100);
  EXPECT_GE(gAllocatedMem - before, 100);
  const std::int32_t afterAlloc = gAllocatedMem;
  MY_MEM_FREE(block);
  // Freeing leaves the total alone, so it measures bytes ever handed out, not memory in use.
  EXPECT_EQ(gAllocatedMem, afterAlloc);
  MY_MEM_FREE(nullptr);
  EXPECT_EQ(Sys_GetMemSize(nullptr), 0);
}

TEST(CountingAllocator, AFailureStaysRecordedAndEveryCallClearsTheSkipFlag) {
  gMemAllocationFailed = false;
  gMem_SkipNExtErrorMessage = true;
  EXPECT_EQ(MY_MEM_MALLOC(-1, "test"), nullptr);
  EXPECT_TRUE(gMemAllocationFailed);
  EXPECT_FALSE(gMem_SkipNExtErrorMessage);

  // The failed call cleared this flag, so it is set again to show that a successful call clears it
  // too.
  gMem_SkipNExtErrorMessage = true;
  void* block = MY_MEM_MALLOC(16, "test");
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(gMemAllocationFailed);
  EXPECT_FALSE(gMem_SkipNExtErrorMessage);
  MY_MEM_FREE(block);
  // No allocation resets this flag, so the test does, or later tests would inherit the failure.
  gMemAllocationFailed = false;
}

TEST(CountingAllocator, ClearZeroesAndSizeZeroIsAnEmptyBlock) {
  auto* block = static_cast<unsigned char*>(MY_MEM_MALLOC_CLEAR(64, "test"));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
  MY_MEM_FREE(block);

  // Size zero gives a real block that must be freed; null is kept for failure.
  void* empty = MY_MEM_MALLOC_CLEAR(0, "test");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Sys_GetMemSize(empty), 0);
  MY_MEM_FREE(empty);
}

TEST(SysMemSet, FillsAnUnalignedRunAndNothingAroundIt) {
  // With the base aligned to 4, the starts 1 to 4 cover every remainder modulo 4. Start 3 with
  // count 11 fills bytes 4 to 14.
  alignas(4) std::array<unsigned char, 20> buf{};
  for (int start = 0; start < 4; ++start) {
    for (int count : {0, 1, 3, 4, 11}) {
      buf.fill(0x11);
      Sys_MemSet(buf.data() + 1 + start, static_cast<char>(0xAB), count);
      for (int i = 0; i < 20; ++i) {
        const bool inside = i >= 1 + start && i < 1 + start + count;
        EXPECT_EQ(buf[i], inside ? 0xAB : 0x11) << "start " << start << " count " << count << " at " << i;
      }
    }
  }
}

TEST(SysMemMove, HandlesOverlapBothWaysAndIgnoresNonPositiveCounts) {
  std::array<char, 10> buf;
  std::iota(buf.begin(), buf.end(), '0');
  // The ranges overlap: a plain front-to-back copy would reread bytes it had just written and give
  // "0101010189".
  Sys_MemMove(buf.data() + 2, buf.data(), 6);
  EXPECT_EQ(std::string(buf.data(), 10), "0101234589");
  std::iota(buf.begin(), buf.end(), '0');
  Sys_MemMove(buf.data(), buf.data() + 2, 6);
  EXPECT_EQ(std::string(buf.data(), 10), "2345676789");
  Sys_MemMove(buf.data(), buf.data() + 5, -5);
  Sys_MemZero(buf.data(), -5);
  EXPECT_EQ(std::string(buf.data(), 10), "2345676789");
  Sys_MemZero(buf.data() + 8, 2);
  EXPECT_EQ(buf[8], 0);
  EXPECT_EQ(buf[9], 0);
  EXPECT_EQ(buf[7], '7');
}

TEST(SysTicks, IsMonotonicMilliseconds) {
  const std::uint64_t a = Sys_Ticks();
  const std::uint64_t b = Sys_Ticks();
  // Both calls may fall in the same millisecond, so equal values are allowed.
  EXPECT_LE(a, b);
  EXPECT_GT(a, 0u);
}

TEST(Hooks, HaveNoEffect) {
  Sys_BreakToDebugger();
  Sys_SystemMsgOk("Incorrect bitmap format", nullptr);
  EXPECT_EQ(Sys_SetClipboardText("abc", 3), 0);
  EXPECT_GT(Sys_AvailableSystemMem(false, false), 0);
}

}  // namespace
