// PSDWhyRefused: the one cause a refused file is reported with, found in the
// readers' order, and its text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/read/PSDRefusal.h"
#include "support/PSDHandBuilt.h"

namespace {

using handpsd::Bytes;

// With the three sections after the 26-byte header empty, the compression word lies at 26 + 4 + 4
// + 4 = 38, the offset the damage below relies on.
Bytes RawFile() {
  handpsd::Flat f;
  f.width = 2;
  f.height = 2;
  f.planes.assign(3, Bytes{1, 2, 3, 4});
  return handpsd::Build(f);
}

// Stores the low 16 bits big-endian, high byte first, and needs at + 1 to be inside the buffer.
void Set16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

TEST(PSDRefusal, EachCheckIsNamedInTheReadersOrder) {
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    bool firstLayer;
    PSDRefusalReport expected;
  };
  // Each row damages a fresh copy of the file, and value and value2 carry the numbers behind the
  // reason. Setting byte 14 turns a height of 2 into 0x01000002, or 16777218, reported after the
  // width of 2. The row with both version and depth wrong expects the version, which pins the
  // order of the checks.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, false, {PSDRefusal::kUnreadable, 0, 0}},
      {"short", [](Bytes& b) { b.resize(20); }, false, {PSDRefusal::kTooShort, 0, 0}},
      {"signature", [](Bytes& b) { b[0] = 'X'; }, false, {PSDRefusal::kNoSignature, 0, 0}},
      {"version and depth",
       [](Bytes& b) { Set16(b, 4, 2), Set16(b, 22, 16); },
       false,
       {PSDRefusal::kVersion, 2, 0}},
      {"depth", [](Bytes& b) { Set16(b, 22, 16); }, false, {PSDRefusal::kDepth, 16, 0}},
      {"channels", [](Bytes& b) { Set16(b, 12, 57); }, false, {PSDRefusal::kChannels, 57, 0}},
      {"rows", [](Bytes& b) { b[14] = 1; }, false, {PSDRefusal::kSize, 2, 16777218}},
      {"colour data past the end", [](Bytes& b) { b[26] = 1; }, false, {PSDRefusal::kSectionPastEnd, 1, 0}},
      {"ZIP", [](Bytes& b) { Set16(b, 38, 2); }, false, {PSDRefusal::kCompression, 2, 0}},
      {"compression 7", [](Bytes& b) { Set16(b, 38, 7); }, false, {PSDRefusal::kCompression, 7, 0}},
      {"planes cut short", [](Bytes& b) { b.pop_back(); }, false, {PSDRefusal::kImageDataShort, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = RawFile();
    c.damage(file);
    const PSDRefusalReport r = PSDWhyRefused(file.data(), file.size(), c.firstLayer);
    EXPECT_EQ(r.reason, c.expected.reason);
    EXPECT_EQ(r.value, c.expected.value);
    EXPECT_EQ(r.value2, c.expected.value2);
  }
}

TEST(PSDRefusal, TheFirstLayerIsJudgedOnlyWhenAskedFor) {
  handpsd::Flat f;
  f.planes.assign(3, Bytes{1});
  // The trailing 2 is the compression that comes back in layer.value.
  f.layerSection = handpsd::OneLayerSection(1, 1, {{0, {5}}, {-1, {6}}}, 2);
  const Bytes file = handpsd::Build(f);
  const PSDRefusalReport layer = PSDWhyRefused(file.data(), file.size(), true);
  EXPECT_EQ(layer.reason, PSDRefusal::kCompression);
  EXPECT_EQ(layer.value, 2);
  EXPECT_EQ(layer.value2, 1);
  char text[160];
  PSDRefusalText(layer, text, sizeof text);
  EXPECT_STREQ(text, "the first layer uses ZIP compression, which is not read (raw and run-length are)");
  // The same bytes give only the general reason when the layer is left out, so the caller's flag
  // decides which cause is named.
  EXPECT_EQ(PSDWhyRefused(file.data(), file.size(), false).reason, PSDRefusal::kDamaged);
}

TEST(PSDRefusal, AskingRecordsNoHeaderAndTextsFitTheirBuffer) {
  // A snapshot of the global header, compared bytewise after the call, shows that asking for a
  // reason leaves it untouched.
  const PSDHeader before = _psdHeaderTamplate;
  Bytes file = RawFile();
  Set16(file, 22, 16);
  EXPECT_EQ(PSDWhyRefused(file.data(), file.size(), true).reason, PSDRefusal::kDepth);
  EXPECT_EQ(std::memcmp(&before, &_psdHeaderTamplate, sizeof before), 0);
  // Twelve bytes hold 11 characters and the terminator. The return value counts the characters
  // stored, and the 'x' fill would show up in the string comparison if no terminator were written.
  char small[12];
  std::memset(small, 'x', sizeof small);
  const int written = PSDRefusalText({PSDRefusal::kDepth, 16, 0}, small, sizeof small);
  EXPECT_EQ(written, 11);
  EXPECT_STREQ(small, "depth 16 (o");
}

}  // namespace
