// kvlhost psd-info FILE.psd: what a PSD file holds, read through the
// library's stream-level reader: the header, the image resources (ID, name,
// size), the alpha channel names, each layer record (number, name,
// rectangle, channel IDs and lengths, blend key, opacity, the layer number
// its name's digits give), the compression of each layer's pixels and of the
// merged image, each marked when the library does not decode it. A file
// whose merged image the library's LoadPSD refuses gives the reason and exit
// status 1, after everything that could be listed; a first layer that
// LoadPSDLayer refuses is marked with the reason, the status still 0.
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/read/PSDRefusal.h"
#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"
#include "host/texture/HostPSDShown.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"

namespace {

// The first byte is the length and the text follows it, so no closing zero is needed: the bytes 3,
// S, k, y give "Sky" in quotes.
std::string Quoted(const unsigned char* pascal) {
  return "\"" + std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]) + "\"";
}

// The section's bytes after its length field, or nothing when it cannot be read.
bool ReadSection(void* file, std::vector<char>& bytes) {
  // A negative length means the section has no usable size. An empty section succeeds without a
  // read. On success the file stands just after the section, which Describe needs in order to read
  // the next one.
  const int length = PSDFileReadSectionSize(file);
  if (length < 0) return false;
  bytes.resize(static_cast<std::size_t>(length));
  return length == 0 || Sys_FileRead(file, bytes.data(), length) == length;
}

void PrintResources(std::vector<char>& section) {
  std::printf("image resources: %zu bytes\n", section.size());
  PSDCursor in(section.data(), section.size());
  while (in.Left() > 0) {
    // Blocks have no count, so the signature is the one sign that another block starts here.
    // Without it the following sizes would mean nothing.
    if (!in.Expect4("8BIM")) {
      std::printf("  (a block without 8BIM ends the list)\n");
      break;
    }
    const unsigned id = in.Get16();
    const std::uint8_t n = in.Get8();
    const std::string name = in.Has(n) ? std::string(reinterpret_cast<const char*>(in.at), n) : "";
    // The length byte and the name together fill an even number of bytes. A name of 4 skips 4 + 1,
    // making 6 with the length byte; a name of 3 skips 3 + 0, making 4; an empty name still skips
    // 1.
    in.Skip(n + ((n + 1) % 2));
    const std::uint32_t size = in.Get32();
    if (!in.Has(size)) {
      std::printf("  (resource %u reaches past the section)\n", id);
      break;
    }
    in.Skip(size);
    // Data of odd size is followed by one padding byte, so 5 bytes take up 6. The test on what is
    // left lets the last block end without it.
    if (size % 2 != 0 && in.Left() > 0) in.Skip(1);
    std::printf("  resource %u \"%s\" %u bytes\n", id, name.c_str(), size);
  }
  char names[kPSDMaxAlphaNames][256];
  // The extractor is given the whole section again, not the cursor, so it does not depend on where
  // the loop above stopped.
  const int count =
      ExtractResourceDataBlockAlphaNames(section.data(), static_cast<int>(section.size()), names);
  std::printf("alpha channel names: %d\n", count);
  for (int i = 0; i < count; ++i) std::printf("  \"%s\"\n", names[i]);
}

// number is the layer's place in the file, counted from 1, while layerNumber comes from the digits
// in its name, so the two can differ. The record must have passed the length check in PrintLayers,
// because the channel loop relies on channelCount.
void PrintRecord(int number, const PSDLayerRecord& r, int layerNumber) {
  std::printf("  layer %d %s: top %d left %d bottom %d right %d; channels", number, Quoted(r.name).c_str(),
              r.top, r.left, r.bottom, r.right);
  for (int i = 0; i < r.channelCount; ++i) std::printf(" %d:%u", r.channels[i].id, r.channels[i].length);
  // The blend key is four characters, and the precision in %.4s keeps printf from looking for a
  // closing zero after them.
  std::printf("; blend %.4s; opacity %u; layer number %d\n", r.blendKey, r.opacity, layerNumber);
}

// A value without a known name is shown as its number: if 9 has none, the text is "compression 9
// (not decoded)".
std::string CompressionText(unsigned compression) {
  const char* name = PSDCompressionName(compression);
  std::string text = name != nullptr ? name : "compression " + std::to_string(compression);
  if (compression > 1) text += " (not decoded)";
  return text;
}

// The compression field that starts each channel's data, for every layer
// whose record could be read.
void PrintLayerPixels(PSDCursor data, const std::vector<PSDLayerRecord>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::printf("  layer %zu pixels:", i + 1);
    for (int c = 0; c < records[i].channelCount; ++c) {
      // Take moves data past the whole channel although only its first two bytes are read. With
      // lengths 102 and 52, the second channel is read at offset 102 and the next layer starts at
      // 154.
      PSDCursor channel = data.Take(records[i].channels[c].length);
      const unsigned compression = channel.Get16();
      // Each channel's start depends on the lengths before it, so one failed read ends the listing
      // for the remaining layers too.
      if (!channel.ok) {
        std::printf(" (the channel data reaches past the layer information)\n");
        return;
      }
      std::printf("%s %s", c == 0 ? "" : ",", CompressionText(compression).c_str());
    }
    std::printf("\n");
  }
}

void PrintLayers(std::vector<char>& section) {
  std::printf("layer and mask information: %zu bytes\n", section.size());
  PSDCursor in(section.data(), section.size());
  // A section too short for a length field counts as no layer information, and the list then shows
  // 0 layers.
  const std::uint32_t infoLength = in.Left() >= 4 ? in.Get32() : 0;
  PSDCursor info = in.Take(infoLength);
  // The sign is a flag and not part of the count: -3 means three layers, with the first alpha
  // channel holding the merged image's transparency.
  const int count = info.Left() >= 2 ? info.GetS16() : 0;
  std::printf("layers: %d%s\n", count < 0 ? -count : count,
              count < 0 ? " (first alpha channel: merged transparency)" : "");
  char* at = const_cast<char*>(reinterpret_cast<const char*>(info.at));
  int remaining = static_cast<int>(info.Left());
  std::vector<PSDLayerRecord> records;
  for (int i = 1; i <= (count < 0 ? -count : count); ++i) {
    PSDLayerRecord record;
    int layerNumber = 0;
    char* next = PSDLayerRecordParse(at, remaining, record, &layerNumber);
    // A record read in full takes 34 fixed bytes, 6 for each channel and its extra data: 4
    // channels and 40 extra bytes make 98. Any other distance means the parse failed. The pixel
    // data starts after the last record, so it cannot be found then and is not listed either. The
    // 64-bit sum cannot wrap on a huge extra length.
    if (next - at != 34 + 6 * std::int64_t{record.channelCount} + record.extraDataLength) {
      std::printf("  layer %d: the record cannot be read (more than 5 channels, or damaged)\n", i);
      return;
    }
    PrintRecord(i, record, layerNumber);
    records.push_back(record);
    at = next;
  }
  // After the last record, at points to the first layer's first channel.
  PrintLayerPixels(PSDCursor(at, static_cast<std::size_t>(remaining)), records);
}

// Reads the sections in file order, since each one is found only by passing the one before it.
// Once the header has been read the result is 0, even when a later section cannot be read and the
// listing ends early.
int Describe(const std::string& path) {
  void* file = Sys_FileOpen(path.c_str(), false);
  PSDHeader header{};
  if (file == nullptr || PSDFileReadHeader(file, &header) != 1) {
    if (file != nullptr) Sys_FileClose(file, false);
    std::fprintf(stderr, "kvlhost psd-info: cannot read %s: %s\n", path.c_str(),
                 PSDRefusalReason(path, false).c_str());
    return kRecipeFailed;
  }
  std::printf("file: %s, %d bytes\n", path.c_str(), Sys_FileGetSize(file));
  std::printf("header: %u x %u pixels, %u channels, depth %u, mode %u (%s)\n", header.columns, header.rows,
              header.channels, header.depth, static_cast<unsigned>(header.mode), PSDModeName(header.mode));
  std::printf("colour mode data: %u bytes\n", header.colorModeDataLength);
  std::vector<char> resources, layers;
  // The length is compared with the bytes left in the file before it is cast to int, as a value
  // above 0x7FFFFFFF would turn negative in the seek.
  const bool colourSkipped = header.colorModeDataLength <=
                                 static_cast<std::uint32_t>(Sys_FileGetSize(file) - Sys_FileGetPos(file)) &&
                             (header.colorModeDataLength == 0 ||
                              Sys_FileSeek(file, static_cast<int>(header.colorModeDataLength), true) >= 0);
  if (colourSkipped && ReadSection(file, resources)) {
    PrintResources(resources);
    if (ReadSection(file, layers)) {
      PrintLayers(layers);
      std::uint8_t compression[2] = {};
      if (Sys_FileRead(file, compression, 2) == 2) {
        // The field is stored high byte first: the bytes 0 and 1 give 1.
        const unsigned c = (unsigned{compression[0]} << 8) | compression[1];
        std::printf("merged image: %s\n", CompressionText(c).c_str());
      }
    }
  }
  Sys_FileClose(file, false);
  return 0;
}

}  // namespace

int RecipePSDInfo(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)session, (void)options;
  if (args.size() != 1) return RecipeUsage("psd-info", "takes one FILE.psd");
  // The listing comes before the trial loads below, so a file the reader refuses still shows its
  // contents.
  const int status = Describe(args[0]);
  if (status != 0) return status;
  ABitMap map;
  // Only the status of the load matters here; the pixels are released at once.
  const bool merged = map.LoadPSD(args[0].c_str(), true, nullptr) == 0;
  map.FreeAndClear();
  if (!merged) {
    // The listing is flushed so that it comes before the refusal when both streams go to the same
    // place.
    std::fflush(stdout);
    std::fprintf(stderr, "kvlhost psd-info: the reader refuses %s: %s\n", args[0].c_str(),
                 PSDRefusalReason(args[0], false).c_str());
    return kRecipeFailed;
  }
  if (map.LoadPSDLayer(args[0].c_str(), 0, true) != 0)
    std::printf("first layer: not read: %s\n", PSDRefusalReason(args[0], true).c_str());
  map.FreeAndClear();
  return 0;
}
