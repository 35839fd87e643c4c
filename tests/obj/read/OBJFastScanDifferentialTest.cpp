// The reader's scanners against the library routines and the byte-by-byte
// line building they replace: float scanning against sscanf (in every
// rounding mode), and line cutting at every chunk size against a reader
// that takes one byte at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "obj/read/OBJChunkPipeline.h"
#include "obj/read/OBJLineParser.h"
#include "obj/read/OBJLineScanner.h"
#include "obj/read/OBJNumberScan.h"
#include "tests/obj/OBJTestSupport.h"

using namespace WavefrontOBJ;

namespace {

// Bit for bit, so that a sign of zero or a NaN's payload counts as well.
bool SameBits(const float (&a)[3], const float (&b)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

// Writes one number in one of seven shapes, from plain decimals to text that is no number at all.
// The magnitudes from 1e-45 to 1e45 go past both ends of the float range, so overflow and
// underflow come up too.
std::string RandomNumber(std::mt19937& random) {
  // Both bounds are included, which the array index and the insert position below count on.
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  char text[96];
  const double magnitude = std::pow(10.0, pick(-45, 45));
  const double value = std::uniform_real_distribution<double>(-1, 1)(random) * magnitude;
  switch (pick(0, 6)) {
    case 0:
      // Dividing by magnitude brings the value back to between -1 and 1, so fixed notation stays
      // below 1e8 and fits the buffer well.
      std::snprintf(text, sizeof text, "%.*f", pick(0, 9), value / magnitude * std::pow(10.0, pick(-3, 8)));
      break;
    case 1:
      std::snprintf(text, sizeof text, "%.*g", pick(1, 17), value);
      break;
    case 2:
      std::snprintf(text, sizeof text, "%.*e", pick(0, 12), value);
      break;
    case 3: {
      // Digit strings of any length, with a point anywhere.
      std::string digits(static_cast<std::size_t>(pick(1, 30)), '0');
      for (char& c : digits) c = static_cast<char>('0' + pick(0, 9));
      // The position may be 0 or the very end, which gives texts such as ".123" and "123.".
      digits.insert(static_cast<std::size_t>(pick(0, static_cast<int>(digits.size()))), ".");
      if (pick(0, 3) == 0) digits += "e" + std::to_string(pick(-50, 50));
      return (pick(0, 2) == 0 ? "-" : pick(0, 4) == 0 ? "+" : "") + digits;
    }
    case 4:
      // Mantissas around the 2^24 border.
      std::snprintf(text, sizeof text, "%d.%0*d", pick(16777000, 16777300) / 1000, 3, pick(0, 999));
      break;
    case 5:
      std::snprintf(text, sizeof text, "%de%d", pick(0, 20000000), pick(-12, 12));
      break;
    default: {
      static const char* kOdd[] = {"inf", "nan", "0x1A",    "1e",       "1e+", ".",   "-",   "+.5",
                                   "1.",  ".e1", "1e99999", "1e-99999", "-0",  "0e0", "1,5", "2x"};
      // The 15 is the last index of kOdd's sixteen entries and has to change along with the list.
      return kOdd[pick(0, 15)];
    }
  }
  return text;
}

// Joins zero to four numbers with blanks of several kinds. A fourth number checks that scanning
// stops after three; fewer check the count returned for a short line.
std::string RandomLine(std::mt19937& random) {
  static const char* kBlanks[] = {" ", "  ", "\t", "\v", "\f", "\r", " \t "};
  std::string line;
  const int numbers = static_cast<int>(random() % 5);
  for (int i = 0; i < numbers; ++i) {
    if (i > 0 || random() % 2 == 0) line += kBlanks[random() % 7];
    line += RandomNumber(random);
  }
  if (random() % 8 == 0) line += kBlanks[random() % 7];
  // sscanf takes the NUL as the end of its text, while the scanner is given a length and has to
  // stop there by itself. The position may be the end of the line, so an empty line works as well.
  if (random() % 20 == 0) line.insert(random() % (line.size() + 1), 1, '\0');
  return line;
}

int ScanWithScanf(const std::string& line, float values[3]) {
  const int found = std::sscanf(line.c_str(), "%f %f %f", &values[0], &values[1], &values[2]);
  // sscanf returns EOF, a negative value, when the text ends before the first number; the scanner
  // reports 0 there.
  return found < 0 ? 0 : found;
}

// Compares both the count and the stored floats of sscanf and OBJScanFloats3. The callers pass
// roundToNearest as true under the default rounding mode and as false while another mode is set.
void ExpectLikeScanf(std::mt19937& random, int lines, bool roundToNearest) {
  for (int i = 0; i < lines; ++i) {
    const std::string line = RandomLine(random);
    // Both arrays start with the same 7s, so a scanner that writes to a slot sscanf left alone
    // shows up as a difference.
    float expected[3] = {7, 7, 7}, actual[3] = {7, 7, 7};
    const int expectedCount = ScanWithScanf(line, expected);
    // Digits right behind the text must not be read with it.
    const std::string followed = line + "77";
    const int actualCount =
        OBJScanFloats3(followed.data(), followed.data() + line.size(), actual, roundToNearest);
    ASSERT_EQ(expectedCount, actualCount) << "\"" << line << "\"";
    ASSERT_TRUE(SameBits(expected, actual))
        << "\"" << line << "\": " << expected[0] << " " << expected[1] << " " << expected[2] << " against "
        << actual[0] << " " << actual[1] << " " << actual[2];
  }
}

TEST(OBJFastScan, FloatsAsScanfReadsThem) {
  // sscanf takes its decimal point from the locale; under one with a decimal comma it would read
  // "1.5" as 1 and "1,5" as a whole.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  std::mt19937 random(77);
  ExpectLikeScanf(random, 100000, true);
}

TEST(OBJFastScan, FloatsAsScanfReadsThemInEveryRoundingMode) {
  std::mt19937 random(78);
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    ExpectLikeScanf(random, 20000, false);
    // Reached even after a mismatch, since a fatal failure inside ExpectLikeScanf leaves that
    // function and not this one. Otherwise the mode would stay set for the tests that follow on
    // this thread.
    std::fesetround(FE_TONEAREST);
  }
}

// The lines a reader that takes one byte at a time builds from bytes.
std::vector<std::string> LinesByteByByte(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  // Lower-casing lasts up to the first space of a line: "G Body" becomes "g Body". A tab does not
  // end it, so "F\tAbC" becomes "f\tabc".
  bool lowering = true;
  for (const char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      lowering = true;
      continue;
    }
    char byte = c;
    if (lowering) {
      if (byte == ' ') {
        lowering = false;
      } else if (byte >= 'A' && byte <= 'Z') {
        byte = static_cast<char>(byte - 'A' + 'a');
      }
    }
    line += byte;
    // A line that reaches the limit is cut as if it had ended there, and the rest starts a new
    // line with lower-casing on again. When the line feed comes right after the cut, it adds an
    // empty line.
    if (line.size() == kOBJMaxLineLength) {
      lines.push_back(line);
      line.clear();
      lowering = true;
    }
  }
  // A last line without a line feed counts; nothing is added after a final line feed.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesScanned(const std::string& path, std::size_t chunk) {
  std::vector<std::string> lines;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  OBJLineScanner scanner(fd, chunk);
  char* line = nullptr;
  std::size_t length = 0;
  while (scanner.Next(line, length)) lines.emplace_back(line, length);
  // Next returns false at the end of the file and on a failure alike, so a read error would
  // otherwise pass for a short file.
  EXPECT_FALSE(scanner.Failed());
  ::close(fd);
  return lines;
}

TEST(OBJFastScan, LinesAtEveryChunkSize) {
  std::mt19937 random(5);
  kvltest::TempFolder dir;
  // The small sizes spread one line over many chunks; those around 1024 put chunk borders next to
  // the line lengths used below.
  static const std::size_t kChunks[] = {1, 2, 3, 7, 64, 1000, 1023, 1024, 1025, 4096};
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const int pieces = static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) {
      // Line lengths at and around the limit, line ends of all kinds, words
      // in any case with and without a space after the keyword.
      static const std::size_t kLengths[] = {0, 1, 5, 1022, 1023, 1024, 1025, 2048, 2049, 3000};
      const std::size_t length = kLengths[random() % 10];
      std::string line;
      while (line.size() < length) {
        static const char* kWords[] = {"V", "Vt 1", "G Body", "F", "\t", " ", "x", "\r", "AbC"};
        line += kWords[random() % 9];
      }
      // Words are added until the line is long enough and then cut to the exact length, perhaps
      // inside a word: for 5, "Vt 1" and "G Body" give "Vt 1G".
      line.resize(length);
      bytes += line + (random() % 4 == 0 ? "\r\n" : "\n");
    }
    // Each piece ends in a line feed, so this leaves the last line without one in about half of
    // the files. After "\r\n" the carriage return stays as part of the line.
    if (random() % 2 == 0 && !bytes.empty()) bytes.pop_back();
    const std::string path = dir.Create("lines.txt", bytes);
    const std::vector<std::string> expected = LinesByteByByte(bytes);
    for (const std::size_t chunk : kChunks) {
      ASSERT_EQ(LinesScanned(path, chunk), expected) << "round " << round << ", chunk " << chunk;
    }
  }
}

// What a parsed line says, for comparing two ways of getting there.
std::string Describe(const OBJParsedLine& line, const std::vector<OBJParsedCorner>& corners) {
  std::string text(line.text, line.length);
  text += "|" + std::to_string(static_cast<int>(line.kind));
  if (line.kind == OBJLineKind::Position || line.kind == OBJLineKind::Normal ||
      line.kind == OBJLineKind::Texture) {
    char values[96];
    // %a prints a float's value exactly in hexadecimal, so two values that differ in their last
    // bit give different texts, which %g could hide.
    std::snprintf(values, sizeof values, "|%a %a %a", line.values[0], line.values[1], line.values[2]);
    text += values;
  }
  if (line.kind == OBJLineKind::Face) {
    text += line.hasTexture ? "|t" : "|-";
    text += line.hasNormal ? "n" : "-";
    text += line.cornerFailed ? "!" : ".";
    for (std::uint32_t c = 0; c < line.cornerCount; ++c) {
      // firstCorner is the line's offset into the corners passed along with it. It is left out of
      // the text because it depends on how many lines share the array: one in the expected run, a
      // whole chunk's worth in the pipeline.
      const OBJParsedCorner& corner = corners[line.firstCorner + c];
      text += " " + std::to_string(corner.vertex) + "/" + std::to_string(corner.texture) + "/" +
              std::to_string(corner.normal);
    }
  }
  return text;
}

TEST(OBJFastScan, PipelineParsesTheLinesTheScannerCuts) {
  std::mt19937 random(9);
  kvltest::TempFolder dir;
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    for (int i = static_cast<int>(random() % 400); i > 0; --i) {
      // Mixes upper-case keywords, faces with two corners, a face with a stray word and lines
      // without data, so that kinds, flags and counts vary within a chunk.
      static const char* kLines[] = {"v 1 2 3", "vt 0.5 0.25",  "VN 0 0 1", "f 1/2/3 4/5/6 7/8/9",
                                     "f 1 2",   "g Body",       "# x",      "",
                                     "s 1",     "F 1//2 3//4 x"};
      std::string line = kLines[random() % 10];
      // Now and then a long line, to cross chunk and piece borders.
      if (random() % 25 == 0) line += std::string(900 + random() % 2500, random() % 2 ? ' ' : '7');
      bytes += line + (random() % 5 == 0 ? "\r\n" : "\n");
    }
    if (random() % 2 == 0 && !bytes.empty()) bytes.pop_back();
    const std::string path = dir.Create("chunks.obj", bytes);

    std::vector<std::string> expected;
    {
      const int fd = ::open(path.c_str(), O_RDONLY);
      OBJLineScanner scanner(fd, 4096);
      char* line = nullptr;
      std::size_t length = 0;
      while (scanner.Next(line, length)) {
        OBJParsedLine parsed{};
        // A fresh list for each line keeps the expected result free of any chunking.
        std::vector<OBJParsedCorner> corners;
        OBJParseLine(line, length, true, parsed, corners);
        expected.push_back(Describe(parsed, corners));
      }
      ::close(fd);
    }
    for (const std::size_t chunk : {std::size_t{1024}, std::size_t{2048}, std::size_t{5120}}) {
      // The chunks as cut on the reading thread (0 helpers, which comes
      // first), and each helper run against them.
      std::vector<std::string> firstChunks;
      for (const unsigned helpers : {0u, 1u, 3u}) {
        // One slot leaves no room for a second chunk, three let several be under way at once;
        // neither may change the order or the content of the lines.
        for (const std::size_t slots : {std::size_t{1}, std::size_t{3}}) {
          const int fd = ::open(path.c_str(), O_RDONLY);
          std::vector<std::string> actual, chunks;
          {
            // The surrounding block destroys the pipeline before the descriptor it was given is
            // closed.
            OBJChunkPipeline pipeline(fd, helpers, chunk, slots, true);
            EXPECT_TRUE(pipeline.Started());
            while (const OBJParsedChunk* parsed = pipeline.Next()) {
              for (const OBJParsedLine& line : parsed->lines) {
                // Described right here, while the chunk is in hand, so nothing depends on its
                // memory after the next call.
                actual.push_back(Describe(line, parsed->corners));
              }
              // Records where each chunk was cut, whether it was the last, and its four counts.
              // The lines alone could agree even if the cuts moved with the number of helpers or
              // slots.
              chunks.push_back(std::to_string(parsed->sequence) + "@" + std::to_string(parsed->offset) + "+" +
                               std::to_string(parsed->bytes) + (parsed->last ? " last " : " ") +
                               std::to_string(parsed->counts[0]) + "," + std::to_string(parsed->counts[1]) +
                               "," + std::to_string(parsed->counts[2]) + "," +
                               std::to_string(parsed->counts[3]));
            }
            EXPECT_FALSE(pipeline.Failed());
          }
          ::close(fd);
          ASSERT_EQ(actual, expected)
              << "round " << round << ", chunk " << chunk << ", helpers " << helpers << ", slots " << slots;
          // The first run, with no helpers and one slot, sets the reference for this chunk size.
          // Other sizes cut elsewhere, so firstChunks starts empty for each of them.
          if (firstChunks.empty()) firstChunks = chunks;
          ASSERT_EQ(chunks, firstChunks)
              << "round " << round << ", chunk " << chunk << ", helpers " << helpers << ", slots " << slots;
        }
      }
    }
  }
}

}  // namespace

// Every kind of line is told by its first bytes alone, as the reader hands
// lines to the scanner: keyword lower-cased, no line feed.
TEST(OBJFastScan, LineKindsByTheirFirstBytes) {
  struct Case {
    const char* line;
    OBJLineKind kind;
  };
  // Some rules are easy to miss: "vx" and a bare "v" still count as positions, and "mtllibx.mtl"
  // needs no space after its keyword, while "mtl" and "usemt" are too short to match. A leading
  // space makes a line skipped, but a leading tab makes it unusable.
  const Case cases[] = {
      {"", OBJLineKind::Skip},
      {"# comment", OBJLineKind::Skip},
      {"o body", OBJLineKind::Skip},
      {" v 1 2 3", OBJLineKind::Skip},
      {"v 1 2 3", OBJLineKind::Position},
      {"vx 1 2 3", OBJLineKind::Position},
      {"v", OBJLineKind::Position},
      {"vn 0 0 1", OBJLineKind::Normal},
      {"vt 0.5 0.25", OBJLineKind::Texture},
      {"f 1 2 3", OBJLineKind::Face},
      {"f1", OBJLineKind::Face},
      {"g", OBJLineKind::Group},
      {"gbody", OBJLineKind::Group},
      {"mtllib a.mtl", OBJLineKind::MaterialLibrary},
      {"mtllibx.mtl", OBJLineKind::MaterialLibrary},
      {"mtl a.mtl", OBJLineKind::Unusable},
      {"usemtl skin", OBJLineKind::MaterialUse},
      {"usemt skin", OBJLineKind::Unusable},
      {"s off", OBJLineKind::SmoothingGroup},
      {"s", OBJLineKind::SmoothingGroup},
      {"\tv 1 2 3", OBJLineKind::Unusable},
      {"l 1 2", OBJLineKind::Unusable},
  };
  for (const Case& c : cases) {
    OBJParsedLine parsed{};
    std::vector<OBJParsedCorner> corners;
    OBJParseLine(c.line, std::strlen(c.line), true, parsed, corners);
    EXPECT_EQ(static_cast<int>(parsed.kind), static_cast<int>(c.kind)) << '"' << c.line << '"';
  }
}
