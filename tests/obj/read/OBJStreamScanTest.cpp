// Words and doubles read off a line's bytes against what a string stream in
// the classic locale extracts from the same line.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>

#include "obj/read/OBJStreamScan.h"

using namespace WavefrontOBJ;

namespace {

// Bytes that make numbers, break them, or sit between them.
std::string RandomLine(std::mt19937& random) {
  // Pieces are joined with nothing between them, so "1", "e+" and "7" in a row make the number
  // 1e+7, while "1", "e" and "x" break off inside an exponent. The long ones sit at the edges of
  // double: the smallest subnormal, the largest finite value, and one just past it that overflows.
  static const char* const kPieces[] = {"0",
                                        "1",
                                        "7",
                                        "00",
                                        "000123",
                                        "9999999999999999999999",
                                        ".",
                                        "e",
                                        "E",
                                        "+",
                                        "-",
                                        " ",
                                        "\t",
                                        "\v",
                                        "\f",
                                        "\r",
                                        "x",
                                        "inf",
                                        "nan",
                                        "0x1p3",
                                        "1e400",
                                        "1e-400",
                                        "2.5e-310",
                                        "4.9406564584124654e-324",
                                        "1.7976931348623157e308",
                                        "1.7976931348623159e308",
                                        "0.1",
                                        "ka",
                                        "#",
                                        std::string("\0", 1).c_str(),
                                        ",",
                                        "e+",
                                        "e-",
                                        "..",
                                        "\x80"};
  std::string line;
  // The count is drawn once, from 0 to 11, so empty lines come up too.
  for (int i = static_cast<int>(random() % 12); i > 0; --i) {
    const std::size_t k = random() % (sizeof kPieces / sizeof kPieces[0]);
    // The NUL piece is an empty C string: it stands for one NUL byte.
    line += kPieces[k][0] == '\0' ? std::string(1, '\0') : std::string(kPieces[k]);
  }
  return line;
}

// Extracts from both until one fails, words or doubles as plan's bits say;
// every outcome, value and word must agree.
void ExpectSameExtractions(const std::string& line, unsigned plan) {
  std::istringstream stream(line);
  // Fixes the decimal point, digit grouping and white space whatever the global locale is.
  stream.imbue(std::locale::classic());
  // Nothing here moves p, so each step relies on the call under test to move it past what was
  // read, as the stream moves its own position.
  const char* p = line.data();
  const char* const end = p + line.size();
  // The lowest bit of plan decides first: 5 (binary 101) reads a word, a double, a word, then
  // doubles. A plan of 0 reads doubles only.
  for (int step = 0; step < 8; ++step, plan >>= 1) {
    if (plan & 1) {
      std::string expected = "unset", actual = "unset";
      const bool ok = static_cast<bool>(stream >> expected);
      ASSERT_EQ(OBJStreamWord(p, end, actual), ok) << "word " << step << " of \"" << line << "\"";
      // The stream keeps its fail state, so later steps would compare nothing useful.
      if (!ok) return;
      ASSERT_EQ(actual, expected) << "\"" << line << "\"";
    } else {
      double expected = -7.25, actual = -7.25;
      const bool ok = static_cast<bool>(stream >> expected);
      ASSERT_EQ(OBJStreamDouble(p, end, actual), ok) << "double " << step << " of \"" << line << "\"";
      // Must come before the values are compared: a failed stream extraction stores 0 or the
      // largest double, not the old value.
      if (!ok) return;
      // Compared as bits because == takes -0.0 and 0.0 as equal, and "-0" must keep its sign.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
          << actual << " against " << expected << " in \"" << line << "\"";
    }
  }
}

TEST(OBJStreamScan, ReadsWhatAStringStreamReads) {
  std::mt19937 random(2026);
  for (int round = 0; round < 30000; ++round) {
    ExpectSameExtractions(RandomLine(random), static_cast<unsigned>(random()));
    // A failed ASSERT returns only from the helper, so the loop has to ask.
    if (HasFatalFailure()) return;
  }
}

TEST(OBJStreamScan, RoundsAsTheStreamDoesInEveryMode) {
  // The rounding mode outlives the test, so it is put back at the end.
  const int previous = std::fegetround();
  std::mt19937 random(7);
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int round = 0; round < 2000; ++round) {
      ExpectSameExtractions(RandomLine(random), 0);
      // Random lines rarely hold values that need rounding; these do, with a subnormal and a
      // 30-digit integer among them.
      ExpectSameExtractions("0.1 0.3 1e-310 123456789012345678901234567890", 0);
      // Leaves by break, not return, so that the old mode is still restored below.
      if (HasFatalFailure()) break;
    }
  }
  std::fesetround(previous);
}

// No digits, an exponent without digits, and overflow must each fail and leave the caller's value
// untouched, unlike the stream.
TEST(OBJStreamScan, FailureLeavesTheTargetAlone) {
  for (const char* text : {"", "  \t", "-", ".", "e5", "1e", "1e+", "1e400", "-1e400", "+.e1"}) {
    const std::string line(text);
    const char* p = line.data();
    double value = 3.5;
    EXPECT_FALSE(OBJStreamDouble(p, line.data() + line.size(), value)) << "\"" << text << "\"";
    EXPECT_EQ(value, 3.5) << "\"" << text << "\"";
  }
  const std::string blanks = " \r\n";
  const char* p = blanks.data();
  std::string word = "kept";
  EXPECT_FALSE(OBJStreamWord(p, blanks.data() + blanks.size(), word));
  EXPECT_EQ(word, "kept");
}

}  // namespace
