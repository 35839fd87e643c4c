// The PSD header builder and the image-resources section: sizes, the patched
// template bytes, and the resource list as a reader walks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/psd/PSDFile.h"

namespace {

// Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of a
// promoted int.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

unsigned Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (unsigned{b[at]} << 8) | b[at + 1];
}

// Writes a section into a buffer with a guard area behind it and checks that
// the writer stopped exactly at the size ResourceDataBlockSize announced.
std::vector<std::uint8_t> WriteSection(int layers, int lastLayerId, int target,
                                       std::vector<std::string> names, float resolution) {
  // The writer takes char pointers, so these point into the by-value copy of names, which must
  // stay alive and unresized until the call returns.
  std::vector<char*> pointers;
  pointers.reserve(names.size());
  for (std::string& n : names) pointers.push_back(n.data());
  // An empty list is passed as a null pointer, so the calls without names also exercise that path.
  char** list = pointers.empty() ? nullptr : pointers.data();
  const int count = static_cast<int>(pointers.size());
  const int size = ResourceDataBlockSize(layers, list, count);
  // The 16 spare bytes keep a small overrun inside the allocation, where the 0xEE check can report
  // it.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 16, 0xEE);
  char* start = reinterpret_cast<char*>(buffer.data());
  char* end = WriteResourceDataBlock(start, layers, lastLayerId, target, list, count, resolution);
  EXPECT_EQ(end - start, size);
  for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xEE) << "written past the section at " << i;
  }
  buffer.resize(static_cast<std::size_t>(size));
  // The section's leading length does not count its own four bytes.
  EXPECT_EQ(Get32(buffer, 0), static_cast<std::uint32_t>(size - 4));
  return buffer;
}

struct Resource {
  unsigned id;
  std::string name;
  std::uint32_t size;
  std::size_t dataAt;
};

// Walks the section as a reader does: 8BIM, ID, padded Pascal name, size, padded data.
std::vector<Resource> Walk(const std::vector<std::uint8_t>& section) {
  std::vector<Resource> list;
  // Starts behind the section's four-byte length.
  std::size_t p = 4;
  while (p < section.size()) {
    // Twelve bytes is the smallest resource: signature 4, ID 2, empty padded name 2, size 4. The
    // length test comes first so that the signature is not read past the end.
    if (p + 12 > section.size() || std::string(section.data() + p, section.data() + p + 4) != "8BIM") {
      ADD_FAILURE() << "no resource at " << p;
      break;
    }
    Resource r;
    r.id = Get16(section, p + 4);
    const std::size_t nameLength = section[p + 6];
    r.name.assign(section.data() + p + 7, section.data() + p + 7 + nameLength);
    // The length byte and the name together are padded to an even count: an empty name takes 2
    // bytes, "Resolution" with 10 letters takes 12. The 6 covers signature and ID, so p lands on
    // the size field.
    p += 6 + ((nameLength + 2) & ~std::size_t{1});
    r.size = Get32(section, p);
    r.dataAt = p + 4;
    // The stated size leaves out the pad byte, so 157 bytes of data advance p by 158.
    p = r.dataAt + ((r.size + 1) & ~1u);
    list.push_back(r);
  }
  // The loop also ends when p jumps beyond the section, so only equality proves that the last
  // resource fits exactly.
  EXPECT_EQ(p, section.size()) << "the last resource overruns the section";
  return list;
}

TEST(PSDHeader, InitAndWriteGiveTheBigEndianHeadOfA128SquareRGBFile) {
  PSDHeader header;
  PSDHeaderInit(&header, 128, 128, 8, 3, PSDModeRGB);
  char bytes[32];
  // The 30 bytes are the 26-byte header plus a zero four-byte length for the colour mode data.
  EXPECT_EQ(PSDBufferWriteHeader(bytes, &header), bytes + 30);
  const std::uint8_t expected[30] = {0x38, 0x42, 0x50, 0x53, 0, 1, 0,    0, 0, 0, 0, 0, 0, 3, 0,
                                     0,    0,    0x80, 0,    0, 0, 0x80, 0, 8, 0, 3, 0, 0, 0, 0};
  for (int i = 0; i < 30; ++i) EXPECT_EQ(static_cast<std::uint8_t>(bytes[i]), expected[i]) << "byte " << i;

  // Distinct bytes in every number expose swapped fields, which the square image above cannot. The
  // first size argument is the width, yet the height is stored before it.
  PSDHeaderInit(&header, 0x01020304, 0x0A0B0C0D, 16, 0x0506, PSDModeMultichannel);
  PSDBufferWriteHeader(bytes, &header);
  const std::uint8_t numbers[] = {0x05, 0x06, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04, 0, 16, 0, 7};
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[12 + i]), numbers[i]) << "byte " << 12 + i;
}

TEST(PSDResources, SectionSizeFollowsLayersAndAlphaNames) {
  // The sizes follow 1548 + 2 per layer. Names add a 12-byte head and one length byte each, so
  // "a", "bc" and "" need 2 + 3 + 1 = 6 bytes, already even.
  const struct {
    int layers;
    std::vector<std::string> names;
    int size;
  } cases[] = {
      {3, {}, 1554},
      {3, {"Alpha 1"}, 1574},  // 12-byte head, 8 bytes of names
      {0, {}, 1548},
      {1, {"ab"}, 1550 + 12 + 3 + 1},  // odd name data gets a pad byte
      {2, {"a", "bc", ""}, 1552 + 12 + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layers);
    std::vector<std::string> names = c.names;
    std::vector<char*> pointers;
    pointers.reserve(names.size());
    for (std::string& n : names) pointers.push_back(n.data());
    EXPECT_EQ(ResourceDataBlockSize(c.layers, pointers.data(), static_cast<int>(pointers.size())), c.size);
    // Writes the same section too, so the announced size is checked against the bytes really
    // produced.
    WriteSection(c.layers, 0, 0, c.names, 72.0f);
  }
  // No list or a non-positive count means no alpha names resource.
  EXPECT_EQ(ResourceDataBlockSize(3, nullptr, 4), 1554);
  char name[] = "x";
  char* one[] = {name};
  EXPECT_EQ(ResourceDataBlockSize(3, one, 0), 1554);
}

TEST(PSDResources, AReaderFindsEveryResourceWithItsStatedSize) {
  const auto section = WriteSection(3, 7, 1, {"Alpha 1", "Mask"}, 72.0f);
  const std::vector<Resource> list = Walk(section);
  const struct {
    unsigned id;
    const char* name;
    std::uint32_t size;
  } expected[] = {
      {1005, "Resolution", 16},
      {1037, "FX Global Lighting Angle", 4},
      {1049, "FX Global Altitude", 4},
      {1011, "Print Flags", 9},
      {1034, "Copyright Flag", 1},
      {10000, "Japanese Print Flags", 10},
      {1013, "Color Halftone Settings", 72},
      {1016, "Color Transfer Settings", 112},
      {1024, "Layer State", 2},
      {1032, "Guides", 16},
      {1054, "URL overrides", 4},
      {1050, "Slices", 157},
      {1041, "ICC Untagged Flag", 1},
      {1044, "Layer ID Generator Base", 4},
      {1036, "New Windows Thumbnail", 567},
      {1057, "Version compatibility info", 85},
      {1026, "Layer Groups", 6},
      {1006, "", 13},
  };
  // Must stop the test on a mismatch, since the loop and the fixed indices 16 and 17 below depend
  // on this count and order.
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(list[i].id, expected[i].id);
    EXPECT_EQ(list[i].name, expected[i].name);
    EXPECT_EQ(list[i].size, expected[i].size);
  }
  // Every layer in group 0, then the names as Pascal strings and a pad byte.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(section[list[16].dataAt + i], 0);
  // The length 14 is passed explicitly because the pad is a zero byte, and the stated size of 13
  // excludes it. The length escape stands in its own literal because the A of "Alpha" would
  // otherwise be read as another hex digit.
  const std::string names(section.data() + list[17].dataAt, section.data() + list[17].dataAt + 14);
  EXPECT_EQ(names, std::string("\x07"
                               "Alpha 1"
                               "\x04"
                               "Mask"
                               "\0",
                               14));
}

TEST(PSDResources, ThumbnailIsAComplete539ByteJpegPaddedWithAComment) {
  const auto section = WriteSection(0, 0, 0, {}, 72.0f);
  // Index 14 is the thumbnail's place in the resource order checked above.
  const Resource thumbnail = Walk(section)[14];
  const std::size_t h = thumbnail.dataAt;
  // Format, width, height, row bytes, total size and compressed size. Two 24-bit pixels take 6
  // bytes, padded to 8 per row, and two rows give 16. The JPEG follows this 28-byte head, which
  // makes up the resource's 567 bytes.
  const std::uint32_t head[] = {1, 2, 2, 8, 16, 539};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Get32(section, h + 4 * static_cast<std::size_t>(i)), head[i]) << "field " << i;
  EXPECT_EQ(Get16(section, h + 24), 24u);
  EXPECT_EQ(Get16(section, h + 26), 1u);

  // Walk the JPEG's segments up to the scan; the comment follows the JFIF segment.
  const std::size_t jpeg = h + 28;
  EXPECT_EQ(Get16(section, jpeg), 0xFFD8u);
  EXPECT_EQ(Get16(section, jpeg + 539 - 2), 0xFFD9u);
  std::vector<unsigned> markers;
  std::size_t p = jpeg + 2;
  while (p + 4 <= jpeg + 539 && Get16(section, p) != 0xFFDAu) {
    markers.push_back(Get16(section, p));
    // A segment's length counts its own two bytes but not the marker, hence the extra 2. The walk
    // stops at the scan because the compressed data behind it has no such lengths.
    p += 2 + Get16(section, p + 2);
  }
  ASSERT_GE(markers.size(), 3u);
  EXPECT_EQ(markers[0], 0xFFE0u);
  EXPECT_EQ(markers[1], 0xFFFEu);
  EXPECT_NE(std::find(markers.begin(), markers.end(), 0xFFC0u), markers.end()) << "no frame header";
  EXPECT_EQ(Get16(section, p), 0xFFDAu) << "no scan within the image";
}

TEST(PSDResources, SlicesRecordCoversTheTwoByTwoDocument) {
  const auto section = WriteSection(0, 0, 0, {}, 72.0f);
  const Resource slices = Walk(section)[11];
  std::size_t p = slices.dataAt;
  EXPECT_EQ(Get32(section, p), 6u);
  const std::uint32_t bounds[] = {0, 0, 2, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Get32(section, p + 4 + 4 * static_cast<std::size_t>(i)), bounds[i]);
  const std::uint32_t nameLength = Get32(section, p + 20);
  EXPECT_EQ(nameLength, 30u);
  // The name length counts two-byte characters: 24 + 2 * 30 puts p at byte 84, on the slice count.
  p += 24 + 2 * nameLength;
  EXPECT_EQ(Get32(section, p), 1u) << "slice count";
  // id, group, origin 0 (so no layer id), empty name, type, bounds, four empty
  // texts, html flag, empty cell text, two alignments, four colour bytes.
  p += 4 + 12;
  EXPECT_EQ(Get32(section, p), 0u);
  EXPECT_EQ(Get32(section, p + 4), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Get32(section, p + 8 + 4 * static_cast<std::size_t>(i)), bounds[i]);
  // From byte 100 these parts add 57, which must end exactly at the record's 157 bytes.
  p += 8 + 16 + 16 + 1 + 4 + 8 + 4;
  EXPECT_EQ(p, slices.dataAt + 157);
}

TEST(PSDResources, PatchedBytesTakeEachCallsValues) {
  const auto first = WriteSection(2, 9, 5, {}, 72.0f);
  // Offsets are written as 4 for the section length plus the position in the template. Positions
  // 22 and 30 are the horizontal and vertical resolution, 488 the 16-bit target layer, 792 the
  // layer ID base, here 9 + 1.
  EXPECT_EQ(Get32(first, 4 + 22), 0x00480000u);
  EXPECT_EQ(Get32(first, 4 + 30), 0x00480000u);
  EXPECT_EQ(first[4 + 488], 0);
  EXPECT_EQ(first[4 + 489], 5);
  EXPECT_EQ(Get32(first, 4 + 792), 10u);

  // A second call leaves nothing of the first one's values behind.
  const auto second = WriteSection(2, 255, 300, {}, 300.0f);
  EXPECT_EQ(Get32(second, 4 + 22), 300u * 65536u);
  EXPECT_EQ(Get32(second, 4 + 30), 300u * 65536u);
  EXPECT_EQ(second[4 + 489], 0) << "a target layer of 256 or more is 0";
  EXPECT_EQ(Get32(second, 4 + 792), 0u) << "only the low byte of lastLayerId + 1";
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Skips just the bytes that may differ: the low byte of the target layer, the low byte of the
    // ID base and the two resolutions. Both calls use two layers, so the sections are equally
    // long.
    if (i == 4 + 489 || i == 4 + 795 || (i >= 4 + 22 && i < 4 + 26) || (i >= 4 + 30 && i < 4 + 34)) continue;
    EXPECT_EQ(first[i], second[i]) << "template byte " << i << " changed";
  }
}

TEST(PSDResources, ResolutionRoundsToSixteenSixteenAndRefusesNonsense) {
  // The value is dpi * 65536, so 72.5 becomes 0x00488000. Zero, negative and NaN fall back to 72
  // dpi, while values too large for a signed 32-bit number stop at 0x7FFFFFFF.
  const struct {
    float dpi;
    std::uint32_t fixed;
  } cases[] = {
      {72.0f, 0x00480000u}, {300.0f, 0x012C0000u},
      {72.5f, 0x00488000u}, {0.0f, 0x00480000u},
      {-5.0f, 0x00480000u}, {__builtin_nanf(""), 0x00480000u},
      {1e9f, 0x7FFFFFFFu},  {__builtin_inff(), 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    const auto section = WriteSection(0, 0, 0, {}, c.dpi);
    EXPECT_EQ(Get32(section, 4 + 22), c.fixed) << c.dpi;
    EXPECT_EQ(Get32(section, 4 + 30), c.fixed) << c.dpi;
  }
  // Negative target layers are no layer index either.
  EXPECT_EQ(WriteSection(0, -1, -1, {}, 72.0f)[4 + 489], 0);
}

TEST(PSDResources, AlphaNamesAreCutToWhatAPascalStringHolds) {
  const std::string longName(300, 'n');
  const auto section = WriteSection(0, 0, 0, {longName}, 72.0f);
  const Resource alpha = Walk(section).back();
  EXPECT_EQ(alpha.id, 1006u);
  // The length byte holds at most 255, so 300 letters are cut to 255 and the data is 1 + 255 = 256
  // bytes, which needs no pad.
  EXPECT_EQ(alpha.size, 256u);
  EXPECT_EQ(section[alpha.dataAt], 255);
  EXPECT_EQ(section.size(), 4 + 1544u + 12 + 256);
}

}  // namespace
