#include "host/texture/HostPSDShown.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/read/PSDLayerFromBlock.h"
#include "bitmap/psd/read/PSDRefusal.h"
#include "host/HostLibraryMemory.h"
#include "system/SysMemory.h"

namespace {

constexpr unsigned kModeBitmap = 0, kModeGrey = 1, kModeIndexed = 2, kModeRGB = 3, kModeCMYK = 4,
                   kModeMultichannel = 7, kModeDuotone = 8, kModeLab = 9;
constexpr std::size_t kColourTableSize = 768;  // 256 reds, 256 greens, 256 blues

struct LayerChannel {
  std::int16_t id = 0;
  PSDCursor data;  // compression field and data
};

// What the header and the layer section say, read only as far as needed:
// the readers check the rest.
struct FileFacts {
  unsigned mode = 0, channels = 0;
  PSDCursor colourTable;
  std::array<std::uint8_t, kColourTableSize> table{};  // its copy, once checked
  PSDCursor imageData;
  int layerCount = 0;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;  // the first layer's rectangle
  std::vector<LayerChannel> firstLayer;                   // its channels in file order
  bool firstLayerHas(std::int16_t id) const {
    for (const LayerChannel& c : firstLayer) {
      if (c.id == id) return true;
    }
    return false;
  }
};

// The layer records, the first one's rectangle and channels kept, then the
// first layer's channel data, which follows the last record.
bool ReadLayerFacts(PSDCursor info, FileFacts& facts) {
  std::vector<std::pair<std::int16_t, std::uint32_t>> lengths;
  for (int i = 0; i < facts.layerCount; ++i) {
    const std::int32_t top = info.GetS32(), left = info.GetS32(), bottom = info.GetS32(),
                       right = info.GetS32();
    const std::uint16_t channels = info.Get16();
    for (std::uint16_t c = 0; c < channels && info.ok; ++c) {
      const std::int16_t id = info.GetS16();
      const std::uint32_t length = info.Get32();
      if (i == 0) lengths.emplace_back(id, length);
    }
    if (i == 0) facts.top = top, facts.left = left, facts.bottom = bottom, facts.right = right;
    info.Skip(12);
    info.Take(info.Get32());
    if (!info.ok) return false;
  }
  for (const auto& [id, length] : lengths) facts.firstLayer.push_back({id, info.Take(length)});
  return info.ok;
}

bool ReadFacts(const char* block, int size, FileFacts& facts) {
  PSDCursor in(block, size > 0 ? static_cast<std::size_t>(size) : 0);
  in.Skip(12);
  facts.channels = in.Get16();
  in.Skip(10);
  facts.mode = in.Get16();
  facts.colourTable = in.Take(in.Get32());
  in.Take(in.Get32());  // image resources
  PSDCursor layers = in.Take(in.Get32());
  if (!in.ok) return false;
  facts.imageData = in;
  PSDCursor info = layers.Take(layers.Left() >= 4 ? layers.Get32() : 0);
  const std::int16_t count = info.Left() >= 2 ? info.GetS16() : std::int16_t{0};
  facts.layerCount = count < 0 ? -count : count;
  // Damaged records are left to LoadPSDLayer, which refuses them.
  if (facts.layerCount > 0 && !ReadLayerFacts(info, facts)) facts.firstLayer.clear();
  return true;
}

bool Refuse(ABitMap& map, std::string& error, std::string text) {
  map.FreeAndClear();
  error = std::move(text);
  return false;
}

std::string ModeText(unsigned mode) {
  return std::string(PSDModeName(mode)) + " (colour mode " + std::to_string(mode) + ")";
}

std::size_t PixelCount(const ABitMap& map) { return std::size_t(map.width) * std::size_t(map.height); }

void SetOpaque(ABitMap& map) {
  for (std::size_t i = 0, n = PixelCount(map); i < n; ++i) map.pixels[4 * i] = 255;
}

// The file stores 255 - ink for each of cyan, magenta, yellow and black;
// cyan, magenta and yellow are in bytes 1 to 3, black in byte 0 of the
// merged image or in its own map for a layer.
std::uint8_t InkToRGB(unsigned colour, unsigned black) {
  return static_cast<std::uint8_t>((colour * black + 127) / 255);
}

void ShowMergedCMYK(ABitMap& map, const ABitMap* alpha) {
  for (std::size_t i = 0, n = PixelCount(map); i < n; ++i) {
    std::uint8_t* p = map.pixels + 4 * i;
    const unsigned k = p[0];
    for (int c = 1; c < 4; ++c) p[c] = InkToRGB(p[c], k);
    p[0] = alpha != nullptr ? alpha->pixels[i] : 255;
  }
}

// Inside the layer's rectangle clipped to the image, each pixel as shown;
// LoadPSDLayer leaves every pixel outside it 0, transparent.
template <typename ShowPixel>
void ForLayerPixels(ABitMap& map, const FileFacts& f, ShowPixel show) {
  const std::int64_t y0 = std::max<std::int64_t>(f.top, 0), y1 = std::min<std::int64_t>(f.bottom, map.height);
  const std::int64_t x0 = std::max<std::int64_t>(f.left, 0), x1 = std::min<std::int64_t>(f.right, map.width);
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) show(map.pixels + 4 * (y * map.width + x), x - f.left, y - f.top);
  }
}

// File channel 4 of the merged image (the alpha of a CMYK file) as an 8-bit
// map of the image's size, decoded by the library from a block of the form
// it reads a single channel in: compression, the channel's row counts, its
// data.
bool LoadMergedChannel4(const FileFacts& facts, const ABitMap& image, ABitMap& alpha) {
  PSDCursor data = facts.imageData;
  const std::uint16_t compression = data.Get16();
  const std::size_t rows = std::size_t(image.height), plane = PixelCount(image);
  std::vector<char> channel{0, static_cast<char>(compression)};
  if (compression == 0) {
    if (!data.Skip(4 * std::uint64_t{plane}) || !data.Has(plane)) return false;
    channel.insert(channel.end(), data.at, data.at + plane);
  } else {
    PSDCursor table = data.Take(std::uint64_t{rows} * 2 * facts.channels);
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < rows * 4; ++i) before += table.Get16();
    const std::uint8_t* counts = table.at;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < rows; ++i) length += table.Get16();
    if (!table.ok || !data.Skip(before) || !data.Has(length)) return false;
    channel.insert(channel.end(), counts, counts + rows * 2);
    channel.insert(channel.end(), data.at, data.at + length);
  }
  if (channel.size() > INT_MAX) return false;
  return alpha.ReadAlphaFromBuffer(channel.data(), static_cast<int>(channel.size()), image.width,
                                   image.height, 8, 0, 0, image.height, image.width) == 0;
}

std::string RefusalText(const PSDRefusalReport& report) {
  char text[256];
  PSDRefusalText(report, text, sizeof text);
  return text;
}

}  // namespace

const char* PSDModeName(unsigned mode) {
  switch (mode) {
    case kModeBitmap:
      return "bitmap";
    case kModeGrey:
      return "grayscale";
    case kModeIndexed:
      return "indexed";
    case kModeRGB:
      return "RGB";
    case kModeCMYK:
      return "CMYK";
    case kModeMultichannel:
      return "multichannel";
    case kModeDuotone:
      return "duotone";
    case kModeLab:
      return "Lab";
    default:
      return "unknown";
  }
}

std::string PSDRefusalReason(const std::string& path, bool firstLayer) {
  return RefusalText(PSDWhyFileRefused(path.c_str(), firstLayer));
}

namespace {

// Grey in byte 1 (file channel 0) into red, green and blue; the merged
// image's alpha is file channel 1, in byte 2.
void ShowMergedGrey(ABitMap& map, bool alpha) {
  for (std::size_t i = 0, n = PixelCount(map); i < n; ++i) {
    std::uint8_t* p = map.pixels + 4 * i;
    p[0] = alpha ? p[2] : 255;
    p[2] = p[3] = p[1];
  }
}

void ShowIndexed(std::uint8_t* p, const std::uint8_t* table) {
  const std::uint8_t index = p[1];
  p[1] = table[index];
  p[2] = table[256 + index];
  p[3] = table[512 + index];
}

bool ShowMerged(const FileFacts& facts, ABitMap& map, PSDShownInfo& info, std::string& error) {
  const unsigned colours = facts.mode == kModeCMYK ? 4 : facts.mode == kModeRGB ? 3 : 1;
  info.alphaFromFile = facts.channels > colours && facts.mode != kModeIndexed;
  switch (facts.mode) {
    case kModeRGB:
      if (!info.alphaFromFile) SetOpaque(map);
      return true;
    case kModeGrey:
    case kModeDuotone:
      ShowMergedGrey(map, info.alphaFromFile);
      return true;
    case kModeIndexed:
      for (std::size_t i = 0, n = PixelCount(map); i < n; ++i)
        ShowIndexed(map.pixels + 4 * i, facts.table.data());
      SetOpaque(map);
      return true;
    default: {  // CMYK
      ABitMap alpha;
      const bool ok = !info.alphaFromFile || LoadMergedChannel4(facts, map, alpha);
      if (ok)
        ShowMergedCMYK(map, info.alphaFromFile ? &alpha : nullptr);
      else
        error = "the alpha channel of the CMYK image cannot be read";
      alpha.FreeAndClear();
      return ok;
    }
  }
}

// A layer's black (channel ID 3) as an 8-bit map of the layer's size, or a
// map of 255 (no black ink) when the layer has none.
bool LoadLayerBlack(const FileFacts& facts, ABitMap& black) {
  const std::int64_t width = std::int64_t{facts.right} - facts.left,
                     height = std::int64_t{facts.bottom} - facts.top;
  if (width <= 0 || height <= 0 || width * height > INT_MAX) return false;
  for (const LayerChannel& c : facts.firstLayer) {
    if (c.id != 3) continue;
    if (!c.data.ok || c.data.Left() > INT_MAX) return false;
    char* data = const_cast<char*>(reinterpret_cast<const char*>(c.data.at));
    return black.ReadAlphaFromBuffer(data, static_cast<int>(c.data.Left()), static_cast<int>(width),
                                     static_cast<int>(height), 8, 0, 0, static_cast<int>(height),
                                     static_cast<int>(width)) == 0;
  }
  if (black.Allocate(static_cast<int>(width), static_cast<int>(height), 8) == nullptr) return false;
  std::memset(black.pixels, 255, static_cast<std::size_t>(black.BufferBytes()));
  return true;
}

bool ShowFirstLayer(const FileFacts& facts, ABitMap& map, PSDShownInfo& info, std::string& error) {
  info.alphaFromFile = facts.firstLayerHas(-1);
  const bool opaque = !info.alphaFromFile;
  switch (facts.mode) {
    case kModeRGB:
      ForLayerPixels(map, facts, [&](std::uint8_t* p, std::int64_t, std::int64_t) {
        if (opaque) p[0] = 255;
      });
      return true;
    case kModeGrey:
    case kModeDuotone:
      ForLayerPixels(map, facts, [&](std::uint8_t* p, std::int64_t, std::int64_t) {
        p[2] = p[3] = p[1];
        if (opaque) p[0] = 255;
      });
      return true;
    case kModeIndexed:
      ForLayerPixels(map, facts, [&](std::uint8_t* p, std::int64_t, std::int64_t) {
        ShowIndexed(p, facts.table.data());
        if (opaque) p[0] = 255;
      });
      return true;
    default: {  // CMYK
      ABitMap black;
      if (facts.bottom > facts.top && facts.right > facts.left && !LoadLayerBlack(facts, black)) {
        black.FreeAndClear();
        error = "the black channel of the first layer cannot be read";
        return false;
      }
      ForLayerPixels(map, facts, [&](std::uint8_t* p, std::int64_t x, std::int64_t y) {
        const unsigned k = black.pixels[y * black.width + x];
        for (int c = 1; c < 4; ++c) p[c] = InkToRGB(p[c], k);
        if (opaque) p[0] = 255;
      });
      black.FreeAndClear();
      return true;
    }
  }
}

// The caller's block, given back when the call ends.
struct BlockRelease {
  char* block;
  ~BlockRelease() { MY_MEM_FREE(block); }
};

}  // namespace

bool LoadPSDShown(char* block, int size, bool firstLayer, ABitMap& map, PSDShownInfo& info,
                  std::string& error) {
  BlockRelease release{block};
  info = PSDShownInfo{};
  map.FreeAndClear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
  const std::size_t length = block != nullptr && size > 0 ? static_cast<std::size_t>(size) : 0;
  FileFacts facts;
  const bool layered = block != nullptr && ReadFacts(block, size, facts) && facts.layerCount > 0;
  info.fromLayer = firstLayer && layered;
  // The library's own checks first, which decode nothing: a file that is no
  // PSD at all has no mode to speak of.
  const PSDRefusalReport structure = PSDWhyRefused(bytes, length, info.fromLayer);
  // Once the signature and version say it is a PSD file, a mode that is not
  // shown is the first thing to say (a bitmap file is refused for its 1-bit
  // depth too, but its mode is what a user needs to hear).
  const bool isPSD = structure.reason != PSDRefusal::kUnreadable &&
                     structure.reason != PSDRefusal::kTooShort &&
                     structure.reason != PSDRefusal::kNoSignature && structure.reason != PSDRefusal::kVersion;
  const unsigned mode = facts.mode;
  const bool modeShown = mode == kModeRGB || mode == kModeGrey || mode == kModeDuotone ||
                         mode == kModeIndexed || mode == kModeCMYK;
  if (isPSD && !modeShown) {
    return Refuse(map, error,
                  ModeText(mode) +
                      ", which kvlhost does not show: RGB, grayscale, duotone, indexed and "
                      "CMYK files are shown");
  }
  if (structure.reason != PSDRefusal::kDamaged) {
    if (block == nullptr && HostAllocationFailed()) return Refuse(map, error, "out of memory");
    return Refuse(map, error, RefusalText(structure));
  }
  info.mode = mode;
  if (mode == kModeIndexed && facts.colourTable.Left() < kColourTableSize)
    return Refuse(map, error, "an indexed file without its 768-byte colour table");
  if (mode == kModeIndexed) std::memcpy(facts.table.data(), facts.colourTable.at, kColourTableSize);
  if (mode == kModeCMYK && facts.channels < 4)
    return Refuse(map, error,
                  "a CMYK file of " + std::to_string(facts.channels) + " channels (4 are needed)");

  // One decode of the block: the first layer, or the merged image.
  const bool loaded = info.fromLayer ? PSDLoadFirstLayer(map, bytes, length, true) == 0
                                     : map.LoadPSD(nullptr, true, block) == 0;
  if (!loaded) {
    if (HostAllocationFailed()) return Refuse(map, error, "out of memory");
    return Refuse(map, error, RefusalText(structure));
  }
  const bool shown =
      info.fromLayer ? ShowFirstLayer(facts, map, info, error) : ShowMerged(facts, map, info, error);
  if (!shown) map.FreeAndClear();
  return shown;
}
