/*
 * Checks the STR_ text helpers with tables of inputs, single calls and one sweep over the 256 byte
 * values. The comparison tables pass their result through Rest, which turns the returned pointer
 * into the text left after the match, so a match that ends at the terminator ("") stays distinct
 * from a null result. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/SysStrings.h"

namespace {

// The text after a match, or "(no match)".
std::string Rest(const char* match) { return match != nullptr ? std::string(match) : "(no match)"; }

TEST(STR_Compare, ExactModeIsAPrefixTest) {
  const struct {
    const char* pattern;
    const char* subject;
    const char* rest;
  } cases[] = {
      {"abc", "abcdef", "def"}, {"abc", "ab", "(no match)"},        {"abc", "abd", "(no match)"},
      {"", "xyz", "xyz"},       {"file:", "file:/tmp/a", "/tmp/a"}, {"ab", "AB", "(no match)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rest(STR_Compare(c.pattern, c.subject, false, true)), c.rest)
        << c.pattern << " / " << c.subject;
  }
}

// Blanks are skipped on both sides, and so are digits when the flag is set: "ab12" matches "ab"
// only with it. The subject may go on after the match, as "a  bc" leaves "c", and case still
// counts.
TEST(STR_Compare, LooseModeSkipsBlanksAndOptionallyDigits) {
  const struct {
    const char* pattern;
    const char* subject;
    bool skipDigits;
    const char* rest;
  } cases[] = {
      {"a b", "ab", false, ""},
      {"ab", "a  b", false, ""},
      {"ab", "a  bc", false, "c"},
      {"ab12", "ab", true, ""},
      {"ab12", "ab", false, "(no match)"},
      {"ab", "AB", false, "(no match)"},
      {"ab", "a1b", true, ""},
      {"a1b", "ab", true, ""},
      {"ab  ", "ab", false, ""},  // the pattern's own trailing blanks
      {"a\tb",
       "a\x80"
       "b",
       false, ""},  // bytes from 128 up count as blanks
      {"abc", "abx", false, "(no match)"},
      {"", "", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rest(STR_Compare(c.pattern, c.subject, true, c.skipDigits)), c.rest)
        << '"' << c.pattern << "\" / \"" << c.subject << "\" digits " << c.skipDigits;
  }
}

TEST(STR_CompareExact, NeedsTheSameLength) {
  // One variable serves as argument and expected base, since equal literals need not share an
  // address.
  const char* b = "abc";
  EXPECT_EQ(STR_CompareExact("abc", b), b + 3);
  EXPECT_EQ(STR_CompareExact("abc", "abcd"), nullptr);
  EXPECT_EQ(STR_CompareExact("abcd", "abc"), nullptr);
}

// The width is a minimum that includes the sign: -42 at width 5 gets two zeros, "-0042".
TEST(STR_LongToString, PadsWithZerosAndNeverShortens) {
  const struct {
    std::int32_t number;
    int width;
    const char* text;
  } cases[] = {
      {42, 5, "00042"},
      {42, 0, "42"},
      {123456, 3, "123456"},
      {-42, 0, "-42"},
      {0, 4, "0000"},
      {7, 1, "7"},
      {0, 0, "0"},
      {1000000000, 0, "1000000000"},
      {-42, 5, "-0042"},  // the sign stays first
      {-42, 1, "-42"},
      {-2147483647 - 1, 0, "-2147483648"},  // no positive counterpart, still written
      {2147483647, 12, "002147483647"},
  };
  for (const auto& c : cases) {
    char buf[32];
    // With no zero byte beforehand, the text compares equal only if the call writes its own
    // terminator.
    std::memset(buf, 'x', sizeof buf);
    char* end = STR_LongToString(c.number, buf, c.width);
    EXPECT_STREQ(buf, c.text) << c.number << " width " << c.width;
    EXPECT_EQ(end, buf + std::strlen(c.text));
  }
}

// The first byte holds the length, so 255 is the most it can state and 256 bytes are enough.
TEST(STR_C2P, LimitsTo255AndTurnsLineFeedsIntoReturns) {
  unsigned char pascal[256];
  const std::string longText(300, 'q');
  STR_C2P(longText.c_str(), pascal);
  EXPECT_EQ(pascal[0], 255);
  EXPECT_EQ(pascal[255], 'q');
  STR_C2P("a\nb", pascal);
  EXPECT_EQ(pascal[0], 3);
  EXPECT_EQ(pascal[1], 'a');
  EXPECT_EQ(pascal[2], 13);
  EXPECT_EQ(pascal[3], 'b');
}

TEST(STR_CopyCString, StopsAtMaxLengthOr255) {
  char dst[300];
  EXPECT_EQ(STR_CopyCString("abcdef", dst, 3), dst + 3);
  EXPECT_STREQ(dst, "abc");
  const std::string longText(400, 'z');
  // A maximum of 0 sets no limit of its own, leaving the cap of 255.
  EXPECT_EQ(STR_CopyCString(longText.c_str(), dst, 0), dst + 255);
  EXPECT_EQ(std::strlen(dst), 255u);
  EXPECT_EQ(STR_CopyCString("ab", dst, 10), dst + 2);
}

TEST(STR_Length, WrapsAt16Bits) {
  EXPECT_EQ(STR_Length(""), 0);
  EXPECT_EQ(STR_Length(std::string(32767, 'a').c_str()), 32767);
  // 40000 - 65536 = -25536, the value as a signed 16-bit number.
  EXPECT_EQ(STR_Length(std::string(40000, 'a').c_str()), -25536);
}

TEST(CharacterClasses, CoverExactlyTheirMembers) {
  int delimiters = 0, alpha = 0, digits = 0, blanks = 0;
  // The counter is an int because a char cannot reach 256.
  for (int v = 0; v < 256; ++v) {
    const char c = static_cast<char>(v);
    delimiters += STR_IsDelimiter(c);
    alpha += STR_IsAlpha(c);
    digits += STR_IsNumerical(c);
    blanks += STR_IsBlank(c);
    EXPECT_EQ(STR_IsAlphaNumeic(c), STR_IsAlpha(c) || STR_IsNumerical(c));
    if (v > 127) {
      EXPECT_FALSE(STR_IsAlpha(c)) << v;
      EXPECT_EQ(STR_LowerCase(c), c) << v;
    }
  }
  EXPECT_EQ(delimiters, 4);
  EXPECT_TRUE(STR_IsDelimiter(',') && STR_IsDelimiter(':') && STR_IsDelimiter('/') && STR_IsDelimiter('\\'));
  EXPECT_EQ(alpha, 52);
  EXPECT_EQ(digits, 10);
  EXPECT_EQ(blanks, 33 + 128);
  // '[' follows 'Z' and '@' precedes 'A' in ASCII, so a range one too wide would show.
  char text[] = "AbZ[@\xC4";
  STR_LowerCase(text);
  EXPECT_STREQ(text, "abz[@\xC4");
}

}  // namespace
