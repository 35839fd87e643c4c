// The command frame: keyword matching, index and setting conversions, the
// mem1 copies, and the two frame commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "plugin/Commands.h"
#include "plugin/PluginFrame.h"
#include "plugin/PluginState.h"

namespace {

// Feeds the frame's helpers hostile values, such as null text, NaN, infinities and sizes of zero
// or below, and checks that the result stays defined and refused calls write nothing. The helpers
// are called directly. SetThumbnail and Version are called with the full command signature, and
// SetThumbnail is judged by the two size globals it leaves behind, which the fixture resets around
// each of its tests.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

float Call(KvlCommandFn fn, const char* text, double value) {
  return fn(text, value, nullptr, 0, nullptr, 0, nullptr);
}

TEST(KeywordIs, MatchesOnlyTheWholeKeywordCaseSensitively) {
  EXPECT_TRUE(kvl::KeywordIs("width", "width"));
  for (const char* text : {"Width", "width ", "wid", "widths", "", " width"}) {
    EXPECT_FALSE(kvl::KeywordIs(text, "width")) << '"' << text << '"';
  }
  EXPECT_FALSE(kvl::KeywordIs(nullptr, "width"));
}

TEST(IndexFromValue, ClampsThenTruncates) {
  // The clamp has to come before the conversion, because turning an out-of-range double into a
  // uint32 is undefined in C++. So 4294967296.5 is held at 4294967295, while 4294967294.9 is in
  // range and just loses its fraction. NaN maps to 0.
  const struct {
    double value;
    std::uint32_t index;
  } cases[] = {
      {0.999, 0},
      {1.0, 1},
      {1.7, 1},
      {1.99, 1},
      {0.5, 0},
      {-3.0, 0},
      {-0.0, 0},
      {4294967295.0, 4294967295u},
      {4294967296.5, 4294967295u},
      {1e300, 4294967295u},
      {kInf, 4294967295u},
      {-kInf, 0},
      {kNaN, 0},
      {4294967294.9, 4294967294u},
  };
  for (const auto& c : cases) EXPECT_EQ(kvl::IndexFromValue(c.value), c.index) << c.value;
}

// The limits apply to the truncated number: 2147483647.9 still fits as 2147483647, but
// 2147483648.0 gives an empty optional instead of being clamped.
TEST(IntSettingFromValue, TruncatesWithinTheSignedRangeAndRefusesTheRest) {
  EXPECT_EQ(kvl::IntSettingFromValue(2.9), 2);
  EXPECT_EQ(kvl::IntSettingFromValue(-5.0), -5);
  EXPECT_EQ(kvl::IntSettingFromValue(-2.9), -2);
  EXPECT_EQ(kvl::IntSettingFromValue(2147483647.9), 2147483647);
  EXPECT_EQ(kvl::IntSettingFromValue(-2147483648.9), -2147483648);
  for (double bad : {2147483648.0, -2147483649.0, 1e19, kInf, -kInf, kNaN}) {
    EXPECT_FALSE(kvl::IntSettingFromValue(bad).has_value()) << bad;
  }
}

// From 16777216 (2^24) floats are 2 apart, so odd counts are ties and go to the even mantissa:
// 16777217 falls to 16777216 and 16777219 rises to 16777220.
TEST(CountToFloat, RoundsLargeCountsToTheNearestFloat) {
  EXPECT_EQ(kvl::CountToFloat(16777216), 16777216.0f);
  EXPECT_EQ(kvl::CountToFloat(16777217), 16777216.0f);
  EXPECT_EQ(kvl::CountToFloat(16777219), 16777220.0f);
}

TEST(CopyTextToMem1, CutsAndTerminatesInsideTheBlock) {
  char block[8];
  std::memset(block, 'x', sizeof block);
  // Size 5 leaves room for four characters and the terminator; the returned length leaves the
  // terminator out.
  EXPECT_EQ(kvl::CopyTextToMem1("abcdefghij", block, 5), 4u);
  EXPECT_STREQ(block, "abcd");
  EXPECT_EQ(block[5], 'x');  // nothing past mem1Size

  EXPECT_EQ(kvl::CopyTextToMem1("ab", block, 8), 2u);
  EXPECT_STREQ(block, "ab");

  std::memset(block, 'x', sizeof block);
  EXPECT_EQ(kvl::CopyTextToMem1("ab", block, 1), 0u);
  EXPECT_EQ(block[0], '\0');
  EXPECT_EQ(block[1], 'x');
  // With no room even for a terminator, the block must stay untouched.
  for (int size : {0, -1}) {
    std::memset(block, 'x', sizeof block);
    kvl::CopyTextToMem1("ab", block, size);
    EXPECT_EQ(block[0], 'x') << size;
  }
  EXPECT_EQ(kvl::CopyTextToMem1("ab", nullptr, 8), 0u);
}

TEST(CopyPathToMem1, WritesWholeOrNothing) {
  char block[8];
  std::memset(block, 'x', sizeof block);
  EXPECT_FALSE(kvl::CopyPathToMem1("/a/bcdefg", block, 8));
  EXPECT_FALSE(kvl::CopyPathToMem1("/a/bcdef", block, 8));  // needs 9 bytes with the terminator
  EXPECT_EQ(std::string(block, 8), std::string(8, 'x'));
  EXPECT_TRUE(kvl::CopyPathToMem1("/a/bcde", block, 8));
  EXPECT_STREQ(block, "/a/bcde");
  // Even an empty path needs one byte for its terminator.
  EXPECT_FALSE(kvl::CopyPathToMem1("", block, 0));
  EXPECT_FALSE(kvl::CopyPathToMem1("/a", nullptr, 8));
}

TEST(PathFromMem1, NeedsATerminatorWithinTheBlock) {
  char block[4] = {'a', 'b', 'c', 'd'};
  EXPECT_FALSE(kvl::PathFromMem1(block, 4).has_value());
  block[3] = '\0';
  EXPECT_EQ(kvl::PathFromMem1(block, 4).value(), "abc");
  // The terminator at index 3 lies outside a size of 3, so it does not count.
  EXPECT_FALSE(kvl::PathFromMem1(block, 3).has_value());
  EXPECT_FALSE(kvl::PathFromMem1(block, 0).has_value());
  EXPECT_FALSE(kvl::PathFromMem1(nullptr, 4).has_value());
}

TEST(GuardCommand, TurnsAnEscapingExceptionIntoTheFailureStatus) {
  EXPECT_EQ(kvl::GuardCommand(-1.0f, []() -> float { throw std::runtime_error("x"); }), -1.0f);
  EXPECT_EQ(kvl::GuardCommand(-1.0f, []() -> float { return 3.0f; }), 3.0f);
}

TEST(Version, IsTheNearestFloatTo155WhateverTheArguments) {
  char block[4] = {1, 2, 3, 4};
  HostContext ctx{};
  // Comparing as double shows the exact float that 1.55 becomes.
  EXPECT_EQ(static_cast<double>(Version(nullptr, kNaN, nullptr, -1, nullptr, 0, nullptr)),
            1.5499999523162842);
  EXPECT_EQ(Version("x", 7, block, 4, block, 4, &ctx), 1.55f);
  EXPECT_EQ(block[0], 1);
}

class SetThumbnailTest : public ::testing::Test {
 protected:
  // No case here stores 11, so a refused call that writes anyway is noticed.
  void SetUp() override { gThumbnailWidth = gThumbnailHeight = 11; }
  void TearDown() override { gThumbnailWidth = gThumbnailHeight = 0; }
};

TEST_F(SetThumbnailTest, StoresTruncatedSizesUnchecked) {
  EXPECT_EQ(Call(SetThumbnail, "width", 2.9), 0.0f);
  EXPECT_EQ(gThumbnailWidth, 2);
  EXPECT_EQ(Call(SetThumbnail, "height", -5), 0.0f);
  EXPECT_EQ(gThumbnailHeight, -5);
  EXPECT_EQ(Call(SetThumbnail, "width", 0), 0.0f);
  EXPECT_EQ(gThumbnailWidth, 0);
}

TEST_F(SetThumbnailTest, RefusesOtherKeywordsAndUnrepresentableSizes) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {nullptr, 5}, {"Width", 5},    {"width ", 5},    {"wid", 5},     {"HEIGHT", 5},
      {"", 5},      {"width", kNaN}, {"height", kInf}, {"width", 3e9}, {"height", -3e9},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, hence the replacement text.
    EXPECT_EQ(Call(SetThumbnail, c.text, c.value), -1.0f) << (c.text ? c.text : "(null)") << ' ' << c.value;
    EXPECT_EQ(gThumbnailWidth, 11);
    EXPECT_EQ(gThumbnailHeight, 11);
  }
}

}  // namespace
