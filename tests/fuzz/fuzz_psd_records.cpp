// PSDLayerRecordParse and ExtractResourceDataBlockAlphaNames on blocks of
// exactly their size.
//
// Input: a signed byte, the layer number's start value; a 16-bit length L
// (little-endian, cut to what there is); L bytes of layer records, parsed one
// after the other while each parses whole; the rest, an image-resources
// section. Properties: remaining never goes below 0 and always matches the
// position returned; a whole record consumed exactly its stated size; at most
// 21 names, each terminated inside its slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/psd/PSDFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void ParseRecords(std::vector<char>& records, int start) {
  char* at = records.data();
  int remaining = static_cast<int>(records.size());
  while (remaining > 0) {
    PSDLayerRecord record;
    int number = start;
    const int before = remaining;
    char* next = PSDLayerRecordParse(at, remaining, record, &number);
    kvlfuzz::Check(remaining >= 0 && remaining <= before, "remaining left its range");
    kvlfuzz::Check(next - at == before - remaining, "the position and remaining disagree");
    kvlfuzz::Check(record.channelCount >= 0 && record.channelCount <= 5,
                   "a record whose channels cannot be walked");
    const std::int64_t whole = 34 + 6 * std::int64_t{record.channelCount} + record.extraDataLength;
    if (next - at != whole) break;
    kvlfuzz::Check(std::memcmp(record.blendSignature, "8BIM", 4) == 0, "a whole record without 8BIM");
    at = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvlfuzz::Fields fields(data, size);
  const int start = (fields.Take<std::uint8_t>() ^ 0x80) - 128;  // a signed byte
  const std::size_t length = fields.Take<std::uint16_t>();
  const std::string_view rest = fields.Rest();
  const std::size_t recordBytes = length < rest.size() ? length : rest.size();
  std::vector<char> records(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(recordBytes));
  std::vector<char> resources(rest.begin() + static_cast<std::ptrdiff_t>(recordBytes), rest.end());
  ParseRecords(records, start);

  static char names[kPSDMaxAlphaNames][256];
  std::memset(names, 0x55, sizeof names);
  const int count =
      ExtractResourceDataBlockAlphaNames(resources.data(), static_cast<int>(resources.size()), names);
  kvlfuzz::Check(count >= 0 && count <= kPSDMaxAlphaNames, "alpha name count out of range");
  for (int i = 0; i < count; ++i) {
    kvlfuzz::Check(std::memchr(names[i], '\0', 256) != nullptr, "an alpha name without its terminator");
  }
  return 0;
}
