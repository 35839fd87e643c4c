// The library's OBJ reader against the straightforward one (OracleReader):
// on generated models and on thousands of randomly assembled files that mix
// every line form, good and bad, both must give the same result, the same
// message and the same model, field by field, and append the same lines to
// the smoothing-group log.
//
// KVL_ORACLE_ROUNDS sets how many random files to try (default 1500) and
// KVL_ORACLE_SEED the first seed (default 1); a failure names the seed of
// the file that differed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <locale>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "obj/OBJBlockArray.h"
#include "obj/OBJModel.h"
#include "obj/read/OBJReadTuning.h"
#include "support/CommaLocale.h"
#include "tests/obj/OBJTestSupport.h"
#include "tests/obj/OracleCompare.h"
#include "tests/obj/read/OracleReader.h"

using namespace WavefrontOBJ;
using kvltest::TempFolder;

namespace {

// Text that does not start with a number counts as 0, as strtol returns it; KVL_ORACLE_ROUNDS set
// to such a text therefore runs no random file at all.
long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

// A relative name, so it resolves against whatever directory is current during the read. ReadWith
// removes, reads and removes the log under this name while InFolder is active.
constexpr const char* kLogName = "error_objmodel_read.txt";

// Runs work with the scratch folder as the current directory, so the
// smoothing-group log lands there.
class InFolder {
 public:
  // The old directory is saved in the initializer, before the body changes it. The current
  // directory belongs to the whole process, so helper threads see the change as well, and two of
  // these must not overlap on different threads.
  explicit InFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// How both models are prepared before the read: block sizes (small ones put
// block borders everywhere), an earlier read they append to, and how many
// block allocations succeed.
struct Preparation {
  // Used for vertices and normals; texture coordinates get blocks of one more than this.
  std::uint32_t vectorBlock = 0;  // 0: the model's own sizes
  std::uint32_t faceBlock = 0;
  std::string earlier;   // read first, into both models, when not empty
  // Counts only the allocations of the read under test. The earlier read runs before the limit is
  // set.
  int allocations = -1;  // -1: no limit
};

// -1 means no limit. Otherwise it counts down to 0 and stays there, so that after the first
// failure the later allocations fail too. With 2, two calls succeed and the third returns nullptr.
int sAllocationsLeft = -1;
void* LimitedAllocate(std::size_t bytes) {
  if (sAllocationsLeft == 0) return nullptr;
  if (sAllocationsLeft > 0) --sAllocationsLeft;
  return std::malloc(bytes);
}

// Called anew for each reader, so that the reference and the library start from models with the
// same block layout and neither sees what the other has read.
std::unique_ptr<OBJModel> Prepared(const Preparation& setup) {
  auto model = std::make_unique<OBJModel>(true);
  if (setup.vectorBlock != 0) {
    // The arrays made by the model's constructor are freed before their pointers are replaced;
    // otherwise they would leak. This has to happen before anything is read, while they hold no
    // data.
    delete model->vertices;
    delete model->normals;
    delete model->textureCoords;
    model->vertices = new OBJVectorArray(setup.vectorBlock);
    model->normals = new OBJVectorArray(setup.vectorBlock);
    // One more than the others, so that the texture blocks end at other places: with a setting of
    // 2, vertex blocks end after 2, 4 and 6 entries, texture blocks after 3 and 6.
    model->textureCoords = new OBJVectorArray(setup.vectorBlock + 1);
  }
  if (setup.faceBlock != 0) {
    delete model->faces;
    model->faces = new OBJFaceArray(setup.faceBlock);
  }
  return model;
}

struct Outcome {
  std::unique_ptr<OBJModel> model;
  bool ok = false;
  std::string log;
};

// Runs one reader from start to end. The order matters: the model is prepared, the log cleared,
// the earlier file read, and only then is the allocator limited. Afterwards the allocator is put
// back before the log is collected, so the next reader starts from the same state.
Outcome ReadWith(const std::function<bool(OBJModel&, const std::string&, bool)>& read, const TempFolder& dir,
                 const std::string& path, bool strict, const Preparation& setup) {
  Outcome outcome;
  outcome.model = Prepared(setup);
  const InFolder here(dir.path());
  // A log left by a former read would otherwise be taken for this one's output. Removing a file
  // that does not exist is no error here.
  std::filesystem::remove(kLogName);
  // Always lenient, whatever the mode under test. Its lines stay in the log and its message stays
  // in the model, so both are part of the comparison.
  if (!setup.earlier.empty()) read(*outcome.model, dir.File("earlier.obj"), false);
  const auto saved = gOBJBlockAllocate;
  if (setup.allocations >= 0) {
    sAllocationsLeft = setup.allocations;
    gOBJBlockAllocate = LimitedAllocate;
  }
  outcome.ok = read(*outcome.model, path, strict);
  gOBJBlockAllocate = saved;
  // Must come before the function returns, because the relative name stops pointing into the
  // scratch folder once "here" is destroyed.
  outcome.log = objtest::ReadAll(kLogName);
  std::filesystem::remove(kLogName);
  return outcome;
}

// Gives the member function the same signature as OracleRead, so that ReadWith can take either.
bool FastRead(OBJModel& model, const std::string& path, bool strict) { return model.read(path, strict); }

// The path of large files on any file: parsed in chunks of a few line
// pieces by two helpers, blocks prepared ahead by one.
OBJReadTuning ThreadedTuning(std::size_t chunkPieces = 1) {
  OBJReadTuning tuning;
  // A threshold of 0 lets a file of a few bytes take the large-file path, so short random files
  // exercise it too.
  tuning.largeFileSize = 0;
  // A chunk is a whole number of 1024-byte pieces, the same figure as the line limit that
  // LineMaker::Long aims at. Even a short file is thus cut into several chunks, and many lines
  // meet a chunk border.
  tuning.chunkSize = chunkPieces * 1024;
  tuning.chunkSlots = 3;
  tuning.parseHelpers = 2;
  tuning.preparingHelpers = 1;
  return tuning;
}

// The same chunks cut and parsed on the reading thread, no block prepared
// ahead: the chunked path with no thread at all.
OBJReadTuning OnCallerTuning(std::size_t chunkPieces = 1) {
  // Derived from the threaded tuning, so the two runs differ only in the number of helpers. A
  // difference seen in just one of them then points at the threading and not at the cutting.
  OBJReadTuning tuning = ThreadedTuning(chunkPieces);
  tuning.parseHelpers = 0;
  tuning.preparingHelpers = 0;
  return tuning;
}

std::function<bool(OBJModel&, const std::string&, bool)> ThreadedRead(const OBJReadTuning& tuning) {
  // The tuning is captured by value: callers pass a temporary, which is gone by the time the
  // returned function has been stored and is called again.
  return [tuning](OBJModel& model, const std::string& path, bool strict) {
    return OBJReadModel(model, path, strict, tuning);
  };
}

// An empty string means equal. The checks go from coarse to fine and stop at the first difference:
// result, then log, then the model field by field. When the results differ, the start of the
// message is added, since it usually tells why.
std::string Compare(const Outcome& expected, const Outcome& actual) {
  if (expected.ok != actual.ok) {
    return std::string("result: expected ") + (expected.ok ? "true" : "false") + ", got " +
           (actual.ok ? "true" : "false") + "; message " + actual.model->message.substr(0, 300);
  }
  if (expected.log != actual.log) return "log: expected \"" + expected.log + "\", got \"" + actual.log + "\"";
  return oracle::ModelDiff()(*expected.model, *actual.model);
}

// Reads text (and the libraries beside it) with both readers; an empty
// result means they agree.
// Both as real reads divide the work and as large files are read (chunks of
// chunkPieces line pieces, on helper threads and on the reading thread),
// whatever the file's size.
std::string Disagreement(const std::string& text, bool strict, const Preparation& setup = {},
                         const std::vector<std::pair<std::string, std::string>>& besides = {},
                         std::size_t chunkPieces = 1) {
  TempFolder dir;
  // The libraries go into the folder of the model file, where the mtllib lines name them without a
  // path.
  for (const auto& [name, bytes] : besides) dir.Create(name, bytes);
  if (!setup.earlier.empty()) dir.Create("earlier.obj", setup.earlier);
  const std::string path = dir.Create("model.obj", text);
  // The reference runs once, and its outcome is compared with three library runs: the plain read,
  // chunks on helper threads and chunks on the reading thread. The first difference is returned,
  // with a prefix for the two chunked runs.
  const Outcome expected = ReadWith(OracleRead, dir, path, strict, setup);
  std::string plain = Compare(expected, ReadWith(FastRead, dir, path, strict, setup));
  if (!plain.empty()) return plain;
  const std::string threaded =
      Compare(expected, ReadWith(ThreadedRead(ThreadedTuning(chunkPieces)), dir, path, strict, setup));
  if (!threaded.empty()) return "threaded: " + threaded;
  const std::string onCaller =
      Compare(expected, ReadWith(ThreadedRead(OnCallerTuning(chunkPieces)), dir, path, strict, setup));
  return onCaller.empty() ? "" : "chunked on the reading thread: " + onCaller;
}

// "skin" is defined in two libraries, so a file that loads both has the name twice and a lookup
// must settle on one. orphan.mtl sets Ns before any newmtl, which the material reader refuses in
// strict and lenient mode alike.
const std::vector<std::pair<std::string, std::string>> kLibraries = {
    {"lib.mtl", "newmtl skin\nKd 1 0.5 0\nmap_Kd skin.png\nnewmtl cloth\nNs 10\n"},
    {"other.mtl", "newmtl skin\nd 0.5\nnewmtl metal\nKs 1 1 1\n"},
    {"bad.mtl", "newmtl stone\nKe 1 1 1\nillum 2\n"},
    {"orphan.mtl", "Ns 5\nnewmtl late\n"},
};

// ---- random files ----

class LineMaker {
 public:
  // The generator's numbers are fixed by the C++ standard, but the results of
  // std::uniform_int_distribution are not. A seed reproduces its file with the same standard
  // library, and not necessarily with another.
  explicit LineMaker(std::uint32_t seed) : random_(seed) {}

  std::string File() {
    std::string text;
    const int lines = Pick(1, 60);
    // Vertices first, most of the time, so that many faces are valid.
    if (Chance(4, 5)) {
      // Pick runs once, in the loop's start, so the count is fixed before the first line is made.
      // The three to twelve vertices suit Index(8), which draws positive numbers from 1 to 9.
      for (int i = Pick(3, 12); i > 0; --i) text += Vector("v") + End();
      for (int i = Pick(0, 6); i > 0; --i) text += Vector("vt") + End();
      for (int i = Pick(0, 6); i > 0; --i) text += Vector("vn") + End();
    }
    for (int i = 0; i < lines; ++i) text += Line() + End();
    // Takes away only the line feed. After a CRLF ending the file then ends in a lone carriage
    // return.
    if (Chance(1, 4) && !text.empty()) text.pop_back();  // no line feed at the end
    return text;
  }

 private:
  // Both bounds are included, and low must not be greater than high.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // True in n of d draws: Chance(4, 5) draws 1 to 5 and accepts 1 to 4.
  bool Chance(int n, int d) { return Pick(1, d) <= n; }
  template <class T>
  const T& OneOf(const std::vector<T>& items) {
    // The list must not be empty, or Pick would get the range 0 to -1. The reference points into
    // items, so a caller that passes a temporary vector has to use or copy the result within the
    // same expression, as Corner and Line do.
    return items[static_cast<std::size_t>(Pick(0, static_cast<int>(items.size()) - 1))];
  }

  std::string End() { return Chance(1, 6) ? "\r\n" : "\n"; }

  std::string Blank() {
    // The single space stands here three times to make it the most frequent blank. The others are
    // all white space to the C library, though a reader that knows only space and tab would treat
    // them differently.
    static const std::vector<std::string> kBlanks = {" ", " ", " ", "  ", "\t", " \t", "\v", "\f", "\r"};
    return OneOf(kBlanks);
  }

  // Half of the draws give well-formed numbers in different printf styles, the other half come
  // from the list of odd ones.
  std::string Number() {
    char text[64];
    switch (Pick(0, 9)) {
      case 0:
        std::snprintf(text, sizeof text, "%.6f", std::uniform_real_distribution<double>(-20, 20)(random_));
        return text;
      case 1:
        std::snprintf(text, sizeof text, "%.9g", std::uniform_real_distribution<double>(-1e6, 1e6)(random_));
        return text;
      case 2:
        std::snprintf(text, sizeof text, "%e", std::uniform_real_distribution<double>(-1, 1)(random_));
        return text;
      case 3:
        std::snprintf(text, sizeof text, "%d", Pick(-100, 100));
        return text;
      case 4:
        std::snprintf(text, sizeof text, "%.*f", Pick(0, 12),
                      std::uniform_real_distribution<double>(-1e4, 1e4)(random_));
        return text;
      default: {
        // Includes unfinished numbers ("1e+"), values too large for a double (1e400), values below
        // the normal float range (1e-40), hexadecimal forms, and 16777217, which is 2^24 + 1 and
        // the first whole number a float cannot hold. "1.5,2" reads differently once a comma
        // counts as the decimal point.
        static const std::vector<std::string> kOdd = {"+1.5",
                                                      "-.5",
                                                      ".5",
                                                      "1.",
                                                      ".",
                                                      "-",
                                                      "+",
                                                      "1e",
                                                      "1e+",
                                                      "1e5",
                                                      "1E-3",
                                                      "2.5e+07",
                                                      "1e400",
                                                      "-1e400",
                                                      "1e-50",
                                                      "1e-40",
                                                      "0x10",
                                                      "0x1p3",
                                                      "inf",
                                                      "-inf",
                                                      "nan",
                                                      "NaN",
                                                      "infinity",
                                                      "00000000000000000000000000000001.25",
                                                      "3.14159265358979323846264338327950288",
                                                      "0.000000000000000000000000000000000000000000001",
                                                      "16777217",
                                                      "16777216.5",
                                                      "0.1234567",
                                                      "1.5,2",
                                                      "1..2",
                                                      "--1",
                                                      "+-1",
                                                      "1.5abc",
                                                      "4294967296",
                                                      "1e5x",
                                                      "0",
                                                      "-0",
                                                      "-0.0",
                                                      "0.000000",
                                                      "123456789012345678901234567890"};
        return OneOf(kOdd);
      }
    }
  }

  // Zero to four numbers whatever the keyword, so that vectors with too few and with too many
  // values both turn up.
  std::string Vector(const std::string& keyword) {
    std::string line = keyword;
    const int numbers = Pick(0, 4);
    for (int i = 0; i < numbers; ++i) line += Blank() + Number();
    if (Chance(1, 10)) line += Blank();
    return line;
  }

  // Ten of thirteen draws are plain positive indices. They run one past count, and relative ones
  // two past it: Index(8) gives 1 to 9, or -1 to -10, so a few point outside even a model with
  // exactly count entries.
  std::string Index(int count) {
    char text[32];
    switch (Pick(0, 12)) {
      case 0:
        return "0";
      case 1:
        std::snprintf(text, sizeof text, "%d", -Pick(1, count + 2));
        return text;
      case 2: {
        // Mostly values around the limits of 32-bit integers. 4294967297 is 2^32 + 1, which would
        // become the valid index 1 if it were cut to 32 bits, so an overflow that goes unnoticed
        // shows up as a face the reference does not have.
        static const std::vector<std::string> kOdd = {"2147483647",
                                                      "2147483648",
                                                      "-2147483648",
                                                      "-2147483649",
                                                      "4294967296",
                                                      "4294967297",
                                                      "99999999999999999999",
                                                      "+1",
                                                      "+-1",
                                                      "++1",
                                                      "-",
                                                      "+",
                                                      "",
                                                      "0001",
                                                      "-0",
                                                      "00000000000000000000002",
                                                      "1x",
                                                      "a",
                                                      "1.5",
                                                      "1e2",
                                                      "\x80",
                                                      std::string("1\0", 2)};
        return OneOf(kOdd);
      }
      default:
        std::snprintf(text, sizeof text, "%d", Pick(1, count + 1));
        return text;
    }
  }

  std::string Corner(int form) {
    // 0: v, 1: v/t, 2: v/t/n, 3: v//n; now and then another form or separator.
    if (Chance(1, 12)) form = Pick(0, 3);
    // The separator is drawn once for the corner and used wherever its form has one. In the v//n
    // form it is written twice, so "x" gives "1xx2" and "//" gives four slashes.
    const std::string slash =
        Chance(1, 20) ? OneOf(std::vector<std::string>{"x", "-", "\\", "//", "/ "}) : "/";
    switch (form) {
      case 0:
        return Index(8);
      case 1:
        return Index(8) + slash + Index(4);
      case 2:
        return Index(8) + slash + Index(4) + slash + Index(4);
      default:
        return Index(8) + slash + slash + Index(4);
    }
  }

  std::string Face() {
    std::string line = Chance(1, 10) ? "F" : "f";
    // One form for the whole face, as a valid face needs; Corner departs from it now and then to
    // mix forms within a line.
    const int form = Pick(0, 3);
    // The rare large faces have 85 to 95 corners and so fall on both sides of the 88 and 89 that
    // ChosenBadInputs tests one by one. The small ones start at 0 and include faces of fewer than
    // three corners.
    const int corners = Chance(1, 30) ? Pick(85, 95) : Pick(0, 6);
    for (int i = 0; i < corners; ++i) {
      // The blank after the keyword is sometimes left out, which gives lines such as "f1 2 3".
      line += (i == 0 && Chance(1, 15)) ? "" : Blank();
      // Large faces use bare numbers up to 100. With at most 95 corners of two blanks and three
      // digits, about 475 bytes, the line stays under 1024, so it tests the corner count and not
      // the line limit.
      line += corners > 80 ? std::to_string(Pick(1, 100)) : Corner(form);
    }
    if (Chance(1, 10)) line += Blank();
    return line;
  }

  std::string Name() {
    // "body" and "Body" show whether group names are compared with their case, and a repeated
    // "arm" makes a return to an earlier group more frequent. The explicit length keeps the NUL
    // inside "nu\0l".
    static const std::vector<std::string> kNames = {"body",
                                                    "arm",
                                                    "Body",
                                                    "arm",
                                                    "a",
                                                    "b",
                                                    "default",
                                                    "name\r",
                                                    "\xc3\x84rmel",
                                                    std::string("nu\0l", 4),
                                                    "x_1",
                                                    "long_name_long_name_long_name_long_name_long_name"};
    return OneOf(kNames);
  }

  std::string Group() {
    std::string line = Chance(1, 8) ? "G" : "g";
    const int names = Pick(0, 3);
    // Only the first blank can be missing, which joins the keyword and the name as in "gbody".
    for (int i = 0; i < names; ++i) line += ((i == 0 && Chance(1, 10)) ? "" : Blank()) + Name();
    if (Chance(1, 5)) line += Blank();
    return line;
  }

  std::string Smoothing() {
    // 4294967295 is the largest 32-bit unsigned value, and 4294967296 is one beyond it and would
    // wrap to 0, which could be mistaken for the "0" in this same list.
    static const std::vector<std::string> kWords = {
        "off", "OFF",         "Off",        "0",          "1",   "2",  "3", "17",   "-1",
        "+2",  "99999999999", "4294967295", "4294967296", "abc", "1x", "",  "offf", std::string("1\0", 2)};
    std::string line = Chance(1, 8) ? "S" : "s";
    // Numbers up to 400 go past 256 groups, like the long list of groups in ChosenBadInputs.
    if (Chance(1, 3)) return line + Blank() + std::to_string(Pick(0, 400));
    return line + (Chance(1, 10) ? "" : Blank()) + OneOf(kWords) + (Chance(1, 5) ? Blank() + "x" : "");
  }

  std::string Material() {
    // The usemtl names depend on which mtllib lines came before, so the same line is found in one
    // file and unknown in another. "Skin" differs from the defined "skin" only in case.
    static const std::vector<std::string> kLines = {"mtllib lib.mtl",
                                                    "mtllib other.mtl",
                                                    "mtllib bad.mtl",
                                                    "mtllib orphan.mtl",
                                                    "mtllib missing.mtl",
                                                    "mtllib",
                                                    "mtllib ",
                                                    "mtlliblib.mtl",
                                                    "MTLLIB lib.mtl",
                                                    "mtllib lib.mtl other.mtl",
                                                    "mtllib\tlib.mtl",
                                                    "mtl lib.mtl",
                                                    "usemtl skin",
                                                    "usemtl cloth",
                                                    "usemtl metal",
                                                    "usemtl late",
                                                    "usemtl nothere",
                                                    "usemtl",
                                                    "usemtl ",
                                                    "USEMTL skin",
                                                    "usemtlskin",
                                                    "usemtl Skin",
                                                    "use skin"};
    return OneOf(kLines);
  }

  std::string Other() {
    // Keywords after a leading blank or a byte order mark, keywords without any values, and NULs
    // inside a line. The strings with a NUL give their length, because they would otherwise end
    // there.
    static const std::vector<std::string> kLines = {"",
                                                    "# comment",
                                                    "#",
                                                    "o object",
                                                    "O thing",
                                                    " v 1 2 3",
                                                    "\tv 1 2 3",
                                                    "x junk",
                                                    "\xef\xbb\xbfv 1 2 3",
                                                    "\r",
                                                    "vp 1 2",
                                                    "l 1 2",
                                                    "p 1",
                                                    "curv 1",
                                                    std::string("v 1\0 2 3", 8),
                                                    std::string("f 1 2\0 3", 8),
                                                    std::string("\0", 1),
                                                    "\x80\xff",
                                                    "s",
                                                    "g",
                                                    "f",
                                                    "v",
                                                    "vt",
                                                    "vn"};
    return OneOf(kLines);
  }

  std::string Long() {
    // Around the 1024-byte line limit, and beyond it.
    static const std::vector<int> kLengths = {1022, 1023, 1024, 1025, 1500, 2047, 2048, 2049, 3100};
    // The length does not count the line ending that File adds. The values lie just around 1024
    // and 2048, where a reader that takes lines in pieces changes from one piece to the next.
    const int length = OneOf(kLengths);
    const std::vector<std::string> kStarts = {"# ", "f", "g ", "v ", "s ", "vt "};
    std::string line = OneOf(kStarts);
    while (static_cast<int>(line.size()) < length) {
      switch (Pick(0, 3)) {
        case 0:
          line += " 1";
          break;
        case 1:
          line += " 1/1/1";
          break;
        case 2:
          line += "G 2";  // what a split might start a new line with
          break;
        default:
          line += " 0.5";
      }
    }
    // Each added piece has up to six bytes, so the loop can overshoot. Cutting here gives exactly
    // the drawn length, and may leave a number or corner cut off at the end.
    line.resize(static_cast<std::size_t>(length));
    return line;
  }

  // Of twenty equally likely draws, three give vectors, five faces, two each groups, smoothing,
  // materials and other lines, one a long line and three random bytes.
  std::string Line() {
    switch (Pick(0, 19)) {
      case 0:
      case 1:
      case 2:
        return Vector(OneOf(std::vector<std::string>{"v", "vt", "vn", "V", "VT", "Vn"}));
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        return Face();
      case 8:
      case 9:
        return Group();
      case 10:
      case 11:
        return Smoothing();
      case 12:
      case 13:
        return Material();
      case 14:
      case 15:
        return Other();
      case 16:
        return Long();
      default: {
        // A few random bytes.
        std::string line;
        // The bytes can include a line feed, so one call may produce more than one line.
        for (int i = Pick(1, 12); i > 0; --i) line += static_cast<char>(Pick(0, 255));
        return line;
      }
    }
  }

  // One generator feeds every choice, so an added or removed draw, or a list of another length,
  // changes what follows. A seed noted earlier then stands for a different file.
  std::mt19937 random_;
};

// Two in three setups get small blocks, one in six an earlier read and one in six an allocation
// limit, independently of each other. A limit of 0 makes the very first block allocation fail.
Preparation RandomSetup(std::mt19937& random, const std::string& earlier) {
  Preparation setup;
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  if (pick(0, 2) != 0) {
    static const std::uint32_t kSizes[] = {1, 2, 3, 5, 7};
    setup.vectorBlock = kSizes[pick(0, 4)];
    setup.faceBlock = kSizes[pick(0, 4)];
  }
  if (pick(0, 5) == 0) setup.earlier = earlier;
  if (pick(0, 5) == 0) setup.allocations = pick(0, 30);
  return setup;
}

TEST(OBJReaderDifferential, RandomFilesMixingEveryLineForm) {
  const long rounds = EnvNumber("KVL_ORACLE_ROUNDS", 1500);
  const long firstSeed = EnvNumber("KVL_ORACLE_SEED", 1);
  int failures = 0;
  // Stops after five differing files, so that one broken rule does not flood the output with up to
  // thousands of reports.
  for (long seed = firstSeed; seed < firstSeed + rounds && failures < 5; ++seed) {
    LineMaker maker(static_cast<std::uint32_t>(seed));
    const std::string text = maker.File();
    // The setup has its own generator, seeded from the same number, so changes to LineMaker do not
    // alter which setup belongs to a seed.
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed) * 7919u);
    const Preparation setup = RandomSetup(random, "v 9 9 9\nv 8 8 8\nvt 1 1\ng early\nf 1 2 -1\ns 5\n");
    const bool strict = random() % 3 == 0;
    // Chunks of one to three pieces, 1024 to 3072 bytes, so that the chunk borders fall at
    // different places from file to file.
    const std::string diff = Disagreement(text, strict, setup, kLibraries, 1 + random() % 3);
    if (!diff.empty()) {
      ++failures;
      // To repeat just one file, set KVL_ORACLE_SEED to the printed seed and KVL_ORACLE_ROUNDS to
      // 1.
      ADD_FAILURE() << "seed " << seed << (strict ? " (strict)" : " (lenient)") << ": " << diff;
    }
  }
}

// ---- chosen inputs ----

struct Case {
  const char* name;
  std::string text;
};

// An array and not a pointer, so that sizeof counts the bytes after the embedded NULs. The use
// below subtracts 1 for the terminator the compiler adds.
const char kNulBytes[] = "v 1\0 2 3\nv 4 5 6\nv 7 8 9\nf 1 2\0 3\ng a\0b\nf 1 2 3\ns 1\0\n";

TEST(OBJReaderDifferential, ChosenBadInputs) {
  std::string manySmoothing = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // Three hundred different groups with one face each. The lines added after the loop go back to
  // group 3, which by then has many later groups behind it, and then switch smoothing off.
  for (int s = 1; s <= 300; ++s) manySmoothing += "s " + std::to_string(s) + "\nf 1 2 3\n";
  manySmoothing += "s 3\ns off\nf 1 2 3\n";
  std::string bigFace = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  // Two bytes for each corner make a single line of about 200,000 bytes, and there is no line feed
  // at its end.
  for (int i = 0; i < 100000; ++i) bigFace += " 1";
  std::string manyCorners = "v 0 0 0\n";
  // Puts 95 vertices in front of the first one, 96 in all. Indices up to 89 are therefore valid,
  // and the 88 and 89 corner cases differ only in their corner count.
  for (int i = 0; i < 95; ++i) manyCorners.insert(0, "v " + std::to_string(i) + " 0 0\n");
  std::string corners88 = manyCorners + "f";
  for (int i = 1; i <= 88; ++i) corners88 += " " + std::to_string(i);
  std::string corners89 = corners88 + " 89\n";
  const std::string tenMegabytes(10u << 20, 'x');
  std::string crOnly;
  // Without a line feed the 500 statements form one line of 4000 bytes; a reader that took '\r' as
  // a line end would find 500 vertices.
  for (int i = 0; i < 500; ++i) crOnly += "v 1 2 3\r";

  const std::vector<Case> cases = {
      {"empty", ""},
      {"only a line feed", "\n"},
      {"NUL bytes", std::string(kNulBytes, sizeof kNulBytes - 1)},
      {"10 MB line", "v 1 2 3\n" + tenMegabytes + "\nv 4 5 6\n"},
      {"10 MB line without line feed", tenMegabytes},
      {"carriage returns only", crOnly},
      {"CRLF", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\ng body\r\ns 1\r\nf 1 2 3\r\n"},
      {"huge indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483648\nf 1 2 4294967296\n"},
      {"most negative index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -2147483648\n"},
      {"plus signs", "v +1 +2 +3\nv 1 0 0\nv 0 1 0\nf +1 +2 +3\nf +-1 2 3\n"},
      {"missing words", "f\ns\ng\nmtllib\nusemtl\nv\nvt\nvn\nv 1\n"},
      {"257 smoothing groups and on", manySmoothing},
      {"face of 100000 corners", bigFace},
      {"88 corners", corners88},
      {"89 corners", corners89},
      {"faces before vertices", "f 1 2 3\nv 0 0 0\n"},
      {"texture index without coordinates", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n"},
      {"normal index 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//0 2//1 3//1\n"},
      {"libraries",
       "mtllib lib.mtl\nusemtl cloth\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
       "mtllib bad.mtl\nusemtl stone\nf 3 2 1\nusemtl nothere\nf 1 3 2\n"},
      {"library before its newmtl", "mtllib orphan.mtl\nv 0 0 0\n"},
  };
  for (const Case& c : cases) {
    // Both modes for each input, since strict reading may stop at a line that lenient reading
    // reports and passes over.
    for (const bool strict : {false, true}) {
      EXPECT_EQ(Disagreement(c.text, strict, {}, kLibraries), "")
          << c.name << (strict ? " (strict)" : " (lenient)");
    }
  }
}

// Allocation failure at every block allocation of a file that needs many.
TEST(OBJReaderDifferential, EveryBlockAllocationFailing) {
  std::string text = "mtllib lib.mtl\nusemtl skin\n";
  for (int i = 0; i < 12; ++i) text += "v " + std::to_string(i) + " 1 2\nvt 0.5 0.5\nvn 0 0 1\n";
  text += "g a b\n";
  for (int i = 1; i <= 10; ++i) {
    // The last face uses corners 10, 11 and 12, and there are exactly twelve vectors of each kind,
    // so these faces are valid and only the lines ending in x are not.
    text += "f " + std::to_string(i) + "/1/1 " + std::to_string(i + 1) + "/2/2 " + std::to_string(i + 2) +
            "/3/3\n";
    if (i % 4 == 0) text += "f 1 2 x\n";  // a face given up in lenient mode
  }
  // The limit grows by one each time, so the failure moves from the first vertex block through the
  // later vectors into the faces. The small block sizes below make this short file need many
  // allocations.
  for (int allowed = 0; allowed < 40; ++allowed) {
    Preparation setup;
    setup.vectorBlock = 2;
    setup.faceBlock = 3;
    setup.allocations = allowed;
    EXPECT_EQ(Disagreement(text, false, setup, kLibraries), "") << allowed << " allocations";
  }
}

// ---- generated models ----

// An n x n grid of quads in 16 bands, smoothing groups changing every few
// bands (some "s off"), two materials switching along the rows.
std::string Grid(int n, bool full) {
  std::string text = full ? "mtllib lib.mtl\n" : "";
  // Long enough for the longest line: four corners of three six-digit indices take under 90 bytes.
  // snprintf would cut a longer line silently and lose its line feed.
  char line[160];
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      // Vertices are written row by row, (n + 1) to a row, so the one at row j and column i has
      // index j * (n + 1) + i + 1. The height runs through 17 steps from -0.8 to 0.8.
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", -1.0 + 2.0 * i / n, -1.0 + 2.0 * j / n,
                    0.1 * ((i * 7 + j * 13) % 17) - 0.8);
      text += line;
    }
  }
  // One texture coordinate and one normal for each vertex, in the same order, so that the faces
  // below can use one number for all three indices.
  if (full) {
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(i) / n, double(j) / n);
        text += line;
      }
    }
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", 0.01 * (i % 10), -0.02 * (j % 7), 0.99);
        text += line;
      }
    }
  }
  // Rounded up, so it is at least 1 for any n above 0 and the remainder below is defined. For n =
  // 40 a band has 55 / 16 = 3 rows.
  const int band = (n + 15) / 16;
  for (int j = 0; j < n; ++j) {
    if (j % band == 0) {
      const int b = j / band;
      text += "g band" + std::to_string(b) + "\n";
      // Bands go in threes: 0 and 1 share group 1, 2 is off, 3 and 4 share group 2, 5 is off, and
      // so on.
      text += b % 3 == 2 ? "s off\n" : "s " + std::to_string(b / 3 + 1) + "\n";
    }
    // The material changes every seven rows, out of step with the bands: skin from row 0, cloth
    // from row 7, skin again from row 14. Grids without a library leave these lines out.
    if (full && j % 7 == 0) text += j % 14 == 0 ? "usemtl skin\n" : "usemtl cloth\n";
    for (int i = 0; i < n; ++i) {
      // The corners go around the quad: a, its right neighbour b, then c and d in the next row.
      // For n = 2 the first quad is 1, 2, 5, 4.
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      if (full) {
        std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c,
                      d, d, d);
      } else {
        std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, b, c, d);
      }
      text += line;
    }
  }
  return text;
}

// Grids of these sizes make files of more than 10 MB, which the reader
// parses on helper threads with blocks prepared ahead.
constexpr int kLargeFullGrid = 260;
// Gives 461 * 461 = 212,521 vertices and 460 * 460 = 211,600 faces without texture coordinates or
// normals.
constexpr int kLargePositionsGrid = 460;

// A grid of this size makes a file of about a megabyte whose faces need
// about 11 MB of records: real reads take the chunked path for it.
constexpr int kTypicalGrid = 100;

TEST(OBJReaderDifferential, GeneratedGrids) {
  EXPECT_EQ(Disagreement(Grid(40, true), false, {}, kLibraries), "");
  EXPECT_EQ(Disagreement(Grid(kTypicalGrid, true), false, {}, kLibraries), "");
  EXPECT_EQ(Disagreement(Grid(kLargeFullGrid, true), false, {}, kLibraries), "");
  EXPECT_EQ(Disagreement(Grid(kLargePositionsGrid, false), false), "");
  // Appended to a model whose blocks an earlier read left part full.
  Preparation appending;
  appending.earlier = Grid(21, true);
  EXPECT_EQ(Disagreement(Grid(kLargeFullGrid, true), false, appending, kLibraries), "");
  // Blocks were prepared for faces that never come: the first one fails.
  std::string failing = Grid(kLargePositionsGrid, false);
  // The + 1 steps over the line feed that was found, so the new line goes right before the first
  // face. OBJ indices count from 1, so its index 0 names no vertex.
  failing.insert(failing.find("\nf ") + 1, "f 1 2 0\n");
  EXPECT_EQ(Disagreement(failing, false), "");
}

// The chunked path is chosen by the face records a file's samples promise,
// not by its size alone.
TEST(OBJReaderDifferential, ChunkedPathByFaceStorage) {
  TempFolder dir;
  // Writes the text to a file and asks the library for its decision through an open descriptor,
  // without reading the model. Returns the decision and the estimated number of faces.
  const auto decides = [&](const std::string& name, const std::string& text) {
    const std::string path = dir.Create(name, text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    std::uint64_t estimated = 0;
    const bool chunked = OBJReadsInChunks(fd, text.size(), OBJDefaultReadTuning(), &estimated);
    ::close(fd);
    return std::make_pair(chunked, estimated);
  };
  // About 11 MB of faces in a file of one megabyte.
  const auto [typical, typicalFaces] = decides("typical.obj", Grid(kTypicalGrid, true));
  EXPECT_TRUE(typical);
  // The grid has exactly 100 * 100 = 10,000 faces; the estimate comes from samples and may be off
  // by a fifth either way.
  EXPECT_GT(typicalFaces, 8000u);
  EXPECT_LT(typicalFaces, 12000u);
  // A few hundred faces: too short a file to be sampled.
  EXPECT_FALSE(decides("small.obj", Grid(16, true)).first);
  // Two megabytes of vertices and a handful of faces.
  std::string vertices;
  while (vertices.size() < (std::size_t{2} << 20)) vertices += "v 0.123456 -0.654321 0.5\n";
  const auto [few, fewFaces] = decides("vertices.obj", vertices + "f 1 2 3\nf 2 3 4\n");
  EXPECT_FALSE(few);
  // The true count is 2. The bound leaves room for a rough estimate but not for one that takes the
  // vertex lines for faces.
  EXPECT_LT(fewFaces, 100u);
}

// A large file read while a replaced allocator runs out: the blocks the
// reader prepares ahead must not change which allocation fails.
TEST(OBJReaderDifferential, GeneratedGridWhileMemoryRunsOut) {
  Preparation preparation;
  // The vectors come first in the file, so 52 - 45 = 7 allocations are left for the faces, and the
  // eighth of their 17 blocks fails.
  preparation.allocations = 52;  // the vectors take 45 blocks, the faces 17
  EXPECT_EQ(Disagreement(Grid(kLargeFullGrid, true), false, preparation, kLibraries), "");
}

// Numbers that only sscanf reads, in a file large enough to be parsed on
// helper threads, while the process runs in a comma-decimal locale.
TEST(OBJReaderDifferential, LargeFileInACommaLocale) {
  std::string text = Grid(kLargePositionsGrid, false);
  std::string odd;
  // 1.5e400 exceeds even a double, -2.5e-50 is too small for a float, and the rest are hexadecimal
  // or infinite.
  for (int i = 0; i < 2000; ++i) odd += "v 1.5e400 0x1.8p1 -2.5e-50\nvt inf 0x.8p0\n";
  // Goes in before the first group line, which is after all of the grid's vertices. The grid keeps
  // its vertex numbers, so the faces still mean the same corners.
  text.insert(text.find("\ng ") + 1, odd);
  std::string diff;
  {
    // The locale holds for the whole process, helper threads included. The inner block ends it
    // before the result is checked, which is why diff is declared outside.
    const kvltest::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << kvltest::CommaLocale::kWhy;
    diff = Disagreement(text, false);
  }
  EXPECT_EQ(diff, "");
}

// Rounding toward +infinity: decimals that no float holds round up, on the
// helper threads as in sscanf.
TEST(OBJReaderDifferential, LargeFileRoundingUpward) {
  std::string text = Grid(kLargePositionsGrid, false);
  std::string odd;
  // -0.1 shows the rounding mode: to the nearest float it becomes about -0.1000000015, but rounded
  // upward about -0.0999999940.
  for (int i = 0; i < 2000; ++i) odd += "v 0.1 -0.1 123456789.123\nvn 1e-3 -16777217 3.4e38\n";
  text.insert(text.find("\ng ") + 1, odd);
  // A new thread takes over the rounding mode of the thread that creates it, so the mode has to be
  // set before the read starts its helpers.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const std::string diff = Disagreement(text, false);
  // Put back before the check, so that a failing comparison does not leave upward rounding on for
  // the tests that run later in this process.
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(diff, "");
}

TEST(OBJReaderDifferential, GeneratedGridWithBadLinesAmongTheFaces) {
  std::string text = Grid(kLargeFullGrid, true);
  // Every so many lines, a face that is given up, an unusable line, a
  // long comment, a group change and a face with a repeated corner.
  std::string mixed;
  std::size_t start = 0;
  for (int k = 0; start < text.size(); ++k) {
    // Always finds a line feed, because Grid ends every line with one; the length on the next line
    // relies on that.
    const std::size_t feed = text.find('\n', start);
    mixed.append(text, start, feed - start + 1);
    // Has to be looked at before start moves on to the next line.
    const bool face = text[start] == 'f';
    start = feed + 1;
    if (!face) continue;
    // k counts all lines, not just faces, and an extra line is added only when its multiple falls
    // on a face. The steps are different primes, so the extra lines seldom meet and do not settle
    // into a fixed distance from chunk or block borders.
    if (k % 997 == 0) mixed += "f 1/1/1 2/2/2 x\n";
    if (k % 1499 == 0) mixed += "bogus line\n";
    // 2002 bytes, so this comment is longer than the 1024-byte line limit and has to be taken in
    // more than one piece.
    if (k % 3001 == 0) mixed += "# " + std::string(2000, 'c') + "\n";
    if (k % 4001 == 0) mixed += "g extra band1\n";
    if (k % 5003 == 0) mixed += "f 1/1/1 2/2/2 1/1/1 3/3/3\n";
  }
  EXPECT_EQ(Disagreement(mixed, false, {}, kLibraries), "");
}

// ---- the corner parser on its own ----

// A corner read by a "C"-locale string stream, the rules both the reference
// reader's cursor and the library's parser follow.
bool StreamReadVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                          std::int32_t& texture, std::int32_t& normal) {
  std::istringstream in(token);
  // The global locale might group digits or set other rules for numbers; the classic one keeps the
  // expected results the same wherever the test runs.
  in.imbue(std::locale::classic());
  char separator = 0;
  in >> vertex;
  if (hasTexture || hasNormal) {
    // Any character that is not white space passes as a separator, and blanks before it are
    // skipped, so "1x2" reads like "1/2".
    if (!in || !(in >> separator)) return false;
  }
  if (hasTexture) in >> texture;
  if (hasNormal) {
    // For v//n this takes the second slash directly after the first. For v/t/n it also catches a
    // texture index that could not be read, since the stream is then in a failed state.
    if (!in || !(in >> separator)) return false;
    in >> normal;
  }
  if (!in) return false;
  // Accepts the corner only if nothing is left over: "1 " fails because of the blank, although the
  // number itself was read.
  return in.peek() == std::char_traits<char>::eof();
}

TEST(OBJReaderDifferential, CornersParseAsStreamsParseThem) {
  // A fixed seed, and the draws below use plain remainders instead of distributions, so the tokens
  // are the same on every run and platform.
  std::mt19937 random(4242);
  // Two NUL bytes among the 20, so that one in ten characters is a NUL.
  const std::string alphabet = std::string("0123456789/+- \tx.\x80") + std::string(2, '\0');
  OBJModel model(true);
  for (int round = 0; round < 20000; ++round) {
    std::string token;
    // Up to 13 characters, or none, so the empty token is tested as well.
    for (int i = static_cast<int>(random() % 14); i > 0; --i) {
      token += alphabet[random() % alphabet.size()];
    }
    // Purely random characters seldom start with a usable index. Every third token therefore gets
    // a leading number from the whole 32-bit range, -2147483648 to 2147483647, and a slash, so
    // that the later parts are reached more often.
    if (round % 3 == 0)
      token.insert(0, std::to_string(static_cast<std::int64_t>(random()) - 2147483648LL) + "/");
    for (int form = 0; form < 4; ++form) {
      // Form 0 is v, 1 is v/t, 2 is v/t/n and 3 is v//n, the same numbering as in
      // LineMaker::Corner.
      const bool hasTexture = form == 1 || form == 2, hasNormal = form >= 2;
      std::int32_t ev = -7, et = -7, en = -7, av = -7, at = -7, an = -7;
      std::int32_t sv = -7, st = -7, sn = -7;
      const bool expected = StreamReadVertexInfo(token, hasTexture, hasNormal, sv, st, sn);
      const bool reference = OracleReadVertexInfo(token, hasTexture, hasNormal, ev, et, en);
      const bool actual = model.readVertexInfo(token, hasTexture, hasNormal, av, at, an);
      // The reference is checked against the stream first, so a failure tells whether the
      // reference or the library departs from the rules.
      ASSERT_EQ(expected, reference) << "reference reader: \"" << token << "\" form " << form;
      ASSERT_EQ(expected, actual) << "\"" << token << "\" form " << form;
      // Values are compared only for accepted corners, since a refused one may have set some of
      // its numbers. Texture and normal count only in forms that have them.
      if (expected) {
        ASSERT_EQ(sv, ev) << token;
        ASSERT_EQ(ev, av) << token;
        if (hasTexture) {
          ASSERT_EQ(st, et) << token;
          ASSERT_EQ(et, at) << token;
        }
        if (hasNormal) {
          ASSERT_EQ(sn, en) << token;
          ASSERT_EQ(en, an) << token;
        }
      }
    }
  }
}

}  // namespace
