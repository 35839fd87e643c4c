// The lean line functions against their one-string-per-line reference
// (OracleLean.cpp): on randomly assembled files of every line form the line
// list, every return value and every written file must be the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "obj/lean/LeanOBJ.h"
#include "system/SysReplaceFile.h"
#include "tests/obj/DifferentialSupport.h"
#include "tests/obj/write/OracleWriter.h"

using namespace difftest;

namespace {

// Turns the library's line store into one string per line, the shape of objoracle::leanLines, so
// the two compare directly.
std::vector<std::string> FastLines() { return inOBJ.lines(); }

// A number as some program might have written it.
std::string NumberText(Random& r) {
  const float f = AnyFloat(r);
  char text[64];
  static const char* const kForms[] = {"%g", "%.9g", "%f", "%e", "%.3f", "%.12e", "%a", "%.0f"};
  // The buffer fits the longest form: "%f" of a value near -3.4e38 takes a sign, 39 digits, a
  // point and 6 decimals, 47 characters in all.
  std::snprintf(text, sizeof text, kForms[Below(r, std::size(kForms))], static_cast<double>(f));
  std::string s = text;
  switch (Below(r, 12)) {
    case 0:
      // A negative s gives "+-1.5", which the reference cannot read, as it skips a plus sign only
      // before a digit or a point.
      return "+" + s;
    case 1: {
      // Some of these are readable in part: "1,5" reads as 1 and leaves ",5", so the next number
      // on the line fails and the reference keeps the whole line as it was.
      static const char* const kOdd[] = {"inf",    "-inf", "nan", "-nan", "infinity", "1e400", "-1e400",
                                         "1e-400", "-0",   "+.5", ".5",   "5.",       "-",     "+",
                                         "1e",     "0x10", "1,5", "--1",  "1e+",      "١"};
      return kOdd[Below(r, std::size(kOdd))];
    }
    case 2:
      // The place of the number decides the result. After the first or second number the junk
      // stops the next scan and the line stays unchanged; after the third it is dropped when the
      // line is rewritten.
      return s + (OneIn(r, 2) ? "abc" : "/");
    default:
      return s;
  }
}

std::string Blanks(Random& r) {
  // The empty entry glues two numbers together: "1.5" and "2.5" become "1.52.5", which reads as
  // 1.52 and then .5.
  static const char* const kBlanks[] = {" ", " ", " ", "  ", "\t", " \t ", "\v", "\f", ""};
  return kBlanks[Below(r, std::size(kBlanks))];
}

std::string AnyLine(Random& r) {
  switch (Below(r, 14)) {
    case 0:
    case 1:
    case 2:
    case 3: {
      std::string line = "v";
      // One line in six gets 0 to 5 numbers. Fewer than three leave the line unchanged in the
      // reference; those beyond the third are dropped.
      const int count = static_cast<int>(OneIn(r, 6) ? Below(r, 6) : 3);
      for (int i = 0; i < count; ++i) line += Blanks(r) + NumberText(r);
      // A tab or nothing after the "v" would make this an ordinary line, so a space is put in to
      // keep it a vertex line.
      if (line.size() > 1 && line[1] != ' ') line.insert(1, " ");
      return line + (OneIn(r, 5) ? Blanks(r) : "");
    }
    case 4:
      return "vt " + NumberText(r) + " " + NumberText(r);
    case 5:
      return "vn " + NumberText(r) + " " + NumberText(r) + " " + NumberText(r);
    case 6: {
      // Relative corners, some reaching before the first vertex.
      static const char* const kFaces[] = {"f 1/2/3 4/5/6 7/8/9",
                                           "f -1 -2 -3",
                                           "f -1/-1 2/2 -3/1",
                                           "l -2 -1",
                                           "p -1",
                                           "F -3//1 1//1 -2//2",
                                           "fo -1 -2 -40",
                                           "f\t-1\t-0 -x -2",
                                           "f -01 -99999999999999999999 1",
                                           "l -1 # -2 -99"};
      // The reference copies these lines through byte for byte, so relative corners must come out
      // neither resolved nor renumbered.
      return kFaces[Below(r, std::size(kFaces))];
    }
    case 7:
      return OneIn(r, 2) ? "# comment v 1 2 3" : "#";
    case 8:
      return "";
    case 9: {
      // Only "v  " counts as a vertex line here, since the second character must be a space;
      // having no numbers, it too stays unchanged.
      static const char* const kNear[] = {"v",       " v 1 2 3", "v\t1 2 3", "V 1 2 3",      "vv 1 2 3",
                                          "g group", "usemtl m", "s off",    "mtllib a.mtl", "v  "};
      return kNear[Below(r, std::size(kNear))];
    }
    case 10: {
      std::string line = "v 1 2 3";
      // Wherever the zero byte lands, it spoils the "v " prefix, a number or a separator, so the
      // reference keeps all seven bytes. Code that treats the line as a C string would cut it
      // short.
      line[Below(r, line.size())] = '\0';
      return line;
    }
    case 11:
      return std::string(Below(r, 3000), 'x');
    case 12:
      return "v " + std::string(Below(r, 40), ' ') + NumberText(r) + " 0 0";
    default:
      return "o object";
  }
}

std::string AnyFile(Random& r) {
  std::string text;
  const std::uint64_t lines = Below(r, 120);
  const bool crlf = OneIn(r, 4);
  for (std::uint64_t i = 0; i < lines; ++i) {
    text += AnyLine(r);
    // Only the line feed ends a line, so the carriage return belongs to the text: ordinary lines
    // keep it, while a rewritten vertex line loses it with the rest of its tail.
    text += crlf || OneIn(r, 30) ? "\r\n" : "\n";
  }
  // At over twice the reference's 1 MiB read size, the run makes a line that has to be carried
  // across several reads.
  if (OneIn(r, 20)) text += std::string(std::size_t{2} * 1024 * 1024 + Below(r, 1000), 'L');  // spans chunks
  if (OneIn(r, 3)) text += AnyLine(r);  // no final line feed
  return text;
}

float AnyScale(Random& r) {
  // Zero and negative scales leave the values alone but still reformat them: with -1, "v 1.50 2 3"
  // becomes "v 1.5 2 3". The extreme factors push products out of the float range.
  static const float kScales[] = {2.0f, 0.5f, 0.0f, -1.0f, 1.0f, 1e30f, 1e-30f, 3.3f, 1e-7f};
  return OneIn(r, 3) ? AnyFloat(r) : kScales[Below(r, std::size(kScales))];
}

class LeanDifferential : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion ended the test body, so neither an armed seam nor lines left
  // in the two globals reach the next test.
  void TearDown() override {
    Sys_ReplaceDisarmTestSeam();
    inOBJ.clear();
    objoracle::leanLines.clear();
  }

  // Reads input with both, then writes both, comparing at each step.
  void ExpectSameRescale(const std::string& input, float scale, const std::string& out) {
    const bool a = LeanReadOBJ(input.c_str(), scale);
    const bool b = objoracle::LeanRead(input.c_str(), scale);
    ASSERT_EQ(a, b);
    // After a failed read the reference holds no lines, not even the leading comment, so this also
    // checks that nothing partial is left.
    ASSERT_EQ(FastLines(), objoracle::leanLines);
    const std::string ours = dir.File("ours.obj"), theirs = dir.File("theirs.obj");
    const bool wa = LeanWriteOBJ(out.empty() ? ours.c_str() : out.c_str());
    const bool wb = objoracle::LeanWrite(out.empty() ? theirs.c_str() : out.c_str());
    ASSERT_EQ(wa, wb);
    // A successful write empties the store and a failed one keeps it, so the state after writing
    // is part of the contract.
    ASSERT_EQ(FastLines(), objoracle::leanLines);
    // With a given out path both write to the same place, which leaves no pair of files to
    // compare.
    if (wa && out.empty()) {
      ASSERT_EQ(ReadAll(ours), ReadAll(theirs));
    }
  }

  kvltest::TempFolder dir;
};

TEST_F(LeanDifferential, RandomFilesRescaleTheSame) {
  Random r(Seed());
  const int rounds = Rounds(400);
  const std::string input = dir.File("in.obj");
  for (int round = 0; round < rounds; ++round) {
    const std::string text = AnyFile(r);
    const float scale = AnyScale(r);
    SCOPED_TRACE("round " + std::to_string(round) + " scale " + std::to_string(scale));
    WriteAll(input, text);
    ExpectSameRescale(input, scale, "");
    // A fatal assertion in the helper only leaves the helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

// Every float of some binades, written the usual ways, rescaled by a few
// factors: the number conversions meet every digit pattern there.
TEST_F(LeanDifferential, DenseNumbersRescaleTheSame) {
  Random r(Seed() + 2);
  std::string text;
  char line[160];
  for (int i = 0; i < 30000; ++i) {
    const float a = AnyFloat(r), b = AnyFloat(r), c = AnyFloat(r);
    std::snprintf(line, sizeof line, "v %.9g %f %e\n", static_cast<double>(a), static_cast<double>(b),
                  static_cast<double>(c));
    text += line;
  }
  // Digit strings around 2^24, the point anywhere in them.
  for (int i = 0; i < 30000; ++i) {
    // Above 2^24 a float cannot hold every integer: 16777217 lies halfway between two floats and
    // rounds to 16777216.
    std::string digits = std::to_string(Below(r, 1u << 25));
    if (OneIn(r, 4)) digits.insert(0, Below(r, 4), '0');
    // The point may also come first or last, as in ".123" and "123.", both of which are readable.
    const std::size_t point = Below(r, digits.size() + 1);
    const std::string fixed = digits.substr(0, point) + "." + digits.substr(point);
    text.append("v ").append(fixed).append(" -").append(digits).append(" ");
    text.append(OneIn(r, 2) ? "-" : "").append(fixed).append("\n");
  }
  const std::string input = dir.File("dense.obj");
  WriteAll(input, text);
  // A factor of 7.5e-5 brings out exponent notation: 1 becomes "7.5e-05".
  for (const float scale : {2.0f, 0.0f, 0.1f, 7.5e-5f}) {
    SCOPED_TRACE(scale);
    ExpectSameRescale(input, scale, "");
    if (HasFatalFailure()) return;
  }
}

TEST_F(LeanDifferential, FailuresAgree) {
  const std::string input = dir.File("in.obj");
  WriteAll(input, "v 1 2 3\nf 1 1 1\n");
  // Unreadable inputs: nothing there, a folder.
  for (const std::string& bad : {dir.File("missing.obj"), dir.path()}) {
    SCOPED_TRACE(bad);
    // The folder can be opened for reading, but the reference refuses it because it is not a
    // regular file.
    ExpectSameRescale(bad, 2.0f, "");
  }
  // Writing into a missing folder or a folder fails and keeps the lines.
  ExpectSameRescale(input, 2.0f, dir.File("no-such-folder/out.obj"));
  inOBJ.clear();
  objoracle::leanLines.clear();
  ExpectSameRescale(input, 2.0f, dir.path());
  inOBJ.clear();
  objoracle::leanLines.clear();
  // A failed system write or close.
  const std::string target = dir.File("kept.obj");
  WriteAll(target, "old\n");
  for (const bool close : {false, true}) {
    ASSERT_TRUE(LeanReadOBJ(input.c_str(), 2.0f));
    ASSERT_TRUE(objoracle::LeanRead(input.c_str(), 2.0f));
    SysReplaceTestSeam seam;
    seam.failWrite = close ? 0 : 1;
    seam.failClose = close;
    Sys_ReplaceArmTestSeam(seam);
    EXPECT_FALSE(LeanWriteOBJ(target.c_str()));
    // Armed again so that the second writer starts from the same seam state as the first.
    Sys_ReplaceArmTestSeam(seam);
    EXPECT_FALSE(objoracle::LeanWrite(target.c_str()));
    Sys_ReplaceDisarmTestSeam();
    EXPECT_EQ(FastLines(), objoracle::leanLines);
    // Neither failed write may touch the old target.
    EXPECT_EQ(ReadAll(target), "old\n");
  }
  // With nothing read, writing fails.
  inOBJ.clear();
  objoracle::leanLines.clear();
  EXPECT_EQ(LeanWriteOBJ(target.c_str()), objoracle::LeanWrite(target.c_str()));
}

TEST_F(LeanDifferential, RandomSwapsAgree) {
  Random r(Seed() + 3);
  const int rounds = Rounds(300);
  const std::string source = dir.File("source.obj");
  const std::string ours = dir.File("ours.obj"), theirs = dir.File("theirs.obj");
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string a = AnyFile(r);
    std::string b = AnyFile(r);
    if (OneIn(r, 2)) {
      // Same vertex line count most of the time, so that swaps go through.
      b.clear();
      for (std::size_t at = 0; at < a.size();) {
        const std::size_t feed = a.find('\n', at);
        const std::string line = a.substr(at, feed == std::string::npos ? std::string::npos : feed - at);
        b += (line.size() >= 2 && line[0] == 'v' && line[1] == ' ') ? "v 0 0 0\n" : AnyLine(r) + "\n";
        // A last piece without a line feed still counts as a line, as it does in the reference's
        // reader.
        if (feed == std::string::npos) break;
        at = feed + 1;
      }
    }
    WriteAll(source, a);
    WriteAll(ours, b);
    // A swap replaces its destination, so each side gets its own copy; the source is only read and
    // can be shared.
    WriteAll(theirs, b);
    ASSERT_EQ(LeanSwapVerts(source.c_str(), ours.c_str()),
              objoracle::LeanSwap(source.c_str(), theirs.c_str()));
    // Compared after refusals too: the reference then leaves its destination as it was, so both
    // files must still hold b.
    ASSERT_EQ(ReadAll(ours), ReadAll(theirs));
  }
}

}  // namespace
