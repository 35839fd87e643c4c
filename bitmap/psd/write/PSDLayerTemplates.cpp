#include "bitmap/psd/write/PSDLayerTemplates.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bitmap/psd/write/PSDResourceParts.h"
#include "bitmap/psd/write/PSDTemplateBuilder.h"

namespace {

using namespace psd_template;

// ---------------------------------------------------------------------------
// Additional layer information

template <std::size_t N>
constexpr void PutLayerIdBlock(TemplateBuilder<N>& b, std::uint32_t layerId) {
  b.BeginBlock("lyid");
  b.Put32(layerId);
  b.EndBlock();
}

// Blend clipped elements, blend interior elements, knockout; then the
// protection flags, the sheet colour and the reference point.
template <std::size_t N>
constexpr void PutLayerSettingBlocks(TemplateBuilder<N>& b, std::uint32_t protection) {
  b.BeginBlock("clbl");
  b.Put8(1);
  b.PutZeros(3);
  b.EndBlock();
  b.BeginBlock("infx");
  b.Put32(0);
  b.EndBlock();
  b.BeginBlock("knko");
  b.Put32(0);
  b.EndBlock();
  b.BeginBlock("lspf");
  b.Put32(protection);
  b.EndBlock();
  b.BeginBlock("lclr");
  b.PutZeros(8);
  b.EndBlock();
  b.BeginBlock("fxrp");
  b.PutZeros(16);  // two 64-bit zeros
  b.EndBlock();
}

constexpr std::array<std::uint8_t, kAdjLayerInfoSize> BuildAdjLayerInfo() {
  TemplateBuilder<kAdjLayerInfoSize> b;
  PutLayerIdBlock(b, 0);
  PutLayerSettingBlocks(b, 0);
  return b.bytes;
}

// ---------------------------------------------------------------------------
// Layer extra data

struct LayerKind {
  std::string_view pascalName;   // the record's own name, at most 31 characters
  std::string_view unicodeName;  // the full name, "luni"
  std::uint32_t layerId;
  std::uint32_t protection;
  bool background;  // "lnsr" with the key bgnd
};

constexpr LayerKind kBackground = {"Background", "Background", 1, 5, true};
constexpr std::string_view kShadingName = "KShading (do not edit this layer)";
constexpr LayerKind kShading = {kShadingName.substr(0, 31), kShadingName, 2, 0x80000007u, false};
constexpr LayerKind kMasked = {"Kalvor Masked Layer", "Kalvor Masked Layer", 3, 1, false};

template <std::size_t N>
constexpr std::array<std::uint8_t, N> BuildLayerExtraData(const LayerKind& kind) {
  TemplateBuilder<N> b;
  b.Put32(0);   // no layer mask
  b.Put32(40);  // blending ranges: composite gray, then R, G, B
  for (int i = 0; i < 10; ++i) {
    b.Put8(0);
    b.Put8(0);
    b.Put8(255);
    b.Put8(255);
  }
  b.PutPascalName(kind.pascalName, 4);
  b.BeginBlock("luni");
  b.PutUnicode(kind.unicodeName);
  b.EndBlock();
  if (kind.background) {
    b.BeginBlock("lnsr");
    b.PutText("bgnd");
    b.EndBlock();
  }
  PutLayerIdBlock(b, kind.layerId);
  PutLayerSettingBlocks(b, kind.protection);
  return b.bytes;
}

// ---------------------------------------------------------------------------
// Image resources of a layered file

struct LayeredResources {
  std::array<std::uint8_t, resourceDataLength> bytes;
  std::size_t size;
};

constexpr LayeredResources BuildLayeredResources() {
  TemplateBuilder<resourceDataLength> b;
  ResourceMarks marks;
  PutResolutionResource(b);
  PutPrintResources(b);
  PutLayerStateResource(b, marks, 0);
  PutLayerGroupsHead(b);
  b.OpenLength();
  b.Put16(0);
  b.Put16(0);  // two layers, both in group 0
  b.End();
  PutDocumentResources(b, marks);
  PutLayerIdBaseResource(b, marks, 2);
  PutThumbnailAndVersionResources(b, marks);
  return {b.bytes, b.size};
}

// ---------------------------------------------------------------------------
// Checks of the built templates against the file format's rules, the way a
// strict reader applies them.

template <std::size_t N>
constexpr bool Matches(const std::array<std::uint8_t, N>& t, std::size_t at, std::string_view text) {
  if (at + text.size() > N) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (t[at + i] != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

// The length a tagged block of a fixed size must state; 0 for another key.
constexpr std::size_t FixedBlockLength(std::string_view key) {
  if (key == "lyid" || key == "clbl" || key == "infx" || key == "knko" || key == "lspf" || key == "lnsr")
    return 4;
  if (key == "lclr") return 8;
  if (key == "fxrp") return 16;
  return 0;
}

template <std::size_t N>
constexpr bool UnicodeNameIs(const std::array<std::uint8_t, N>& t, std::size_t at, std::size_t length,
                             std::string_view name) {
  if (Read32(t, at) != name.size()) return false;
  if (length != (4 + 2 * name.size() + 3) / 4 * 4) return false;  // padding to 4 counted
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (t[at + 4 + 2 * i] != 0 || t[at + 5 + 2 * i] != static_cast<unsigned char>(name[i])) return false;
  }
  for (std::size_t i = 4 + 2 * name.size(); i < length; ++i) {
    if (t[at + i] != 0) return false;
  }
  return true;
}

// Every block from `at` on is 8BIM, an expected key, a length that is a
// multiple of 4 and right for the key; the last ends with the template.
template <std::size_t N, std::size_t K>
constexpr bool TaggedBlocksAreValid(const std::array<std::uint8_t, N>& t, std::size_t at,
                                    const std::array<std::string_view, K>& keys, std::string_view unicodeName,
                                    std::uint32_t layerId, std::uint32_t protection) {
  for (std::string_view key : keys) {
    if (at + 12 > N || !Matches(t, at, "8BIM") || !Matches(t, at + 4, key)) return false;
    const std::size_t length = Read32(t, at + 8);
    const std::size_t data = at + 12;
    if (length % 4 != 0 || data + length > N) return false;
    if (key == "luni") {
      if (!UnicodeNameIs(t, data, length, unicodeName)) return false;
    } else if (length != FixedBlockLength(key)) {
      return false;
    }
    if (key == "lnsr" && !Matches(t, data, "bgnd")) return false;
    if (key == "lyid" && Read32(t, data) != layerId) return false;
    if (key == "lspf" && Read32(t, data) != protection) return false;
    at = data + length;
  }
  return at == N;
}

template <std::size_t N>
constexpr bool LayerExtraDataIsValid(const std::array<std::uint8_t, N>& t, const LayerKind& kind) {
  if (Read32(t, 0) != 0 || Read32(t, 4) != 40) return false;
  for (std::size_t i = 8; i < 48; i += 4) {
    if (Read32(t, i) != 0x0000FFFFu) return false;
  }
  const std::size_t nameLength = t[48];
  if (nameLength != kind.pascalName.size() || nameLength > 31 || !Matches(t, 49, kind.pascalName))
    return false;
  const std::size_t blocksAt = 48 + (nameLength + 1 + 3) / 4 * 4;
  if (kind.background) {
    constexpr std::array<std::string_view, 9> keys = {"luni", "lnsr", "lyid", "clbl", "infx",
                                                      "knko", "lspf", "lclr", "fxrp"};
    return TaggedBlocksAreValid(t, blocksAt, keys, kind.unicodeName, kind.layerId, kind.protection);
  }
  constexpr std::array<std::string_view, 8> keys = {"luni", "lyid", "clbl", "infx",
                                                    "knko", "lspf", "lclr", "fxrp"};
  return TaggedBlocksAreValid(t, blocksAt, keys, kind.unicodeName, kind.layerId, kind.protection);
}

// Image resources in the published layout, with the given IDs in order and
// nothing after the last.
template <std::size_t N, std::size_t K>
constexpr bool ResourcesAreValid(const std::array<std::uint8_t, N>& t, const std::array<unsigned, K>& ids) {
  std::size_t at = 0;
  for (unsigned id : ids) {
    if (at + 12 > N || !Matches(t, at, "8BIM")) return false;
    if (((unsigned{t[at + 4]} << 8) | t[at + 5]) != id) return false;
    const std::size_t nameBytes = (std::size_t{t[at + 6]} + 1 + 1) / 2 * 2;
    const std::size_t sizeAt = at + 6 + nameBytes;
    if (sizeAt + 4 > N) return false;
    const std::size_t size = Read32(t, sizeAt);
    at = sizeAt + 4 + (size + 1) / 2 * 2;
    if (at > N) return false;
  }
  return at == N;
}

constexpr LayeredResources kLayeredResources = BuildLayeredResources();
constexpr std::array<unsigned, 17> kLayeredResourceIds = {
    1005, 1037, 1049, 1011, 1034, 10000, 1013, 1016, 1024, 1026, 1032, 1054, 1050, 1041, 1044, 1036, 1057};

}  // namespace

constexpr std::array<std::uint8_t, kAdjLayerInfoSize> sAdjLayerInfo = BuildAdjLayerInfo();
constexpr std::array<std::uint8_t, layer0extraDataLenght> layer0extraData =
    BuildLayerExtraData<layer0extraDataLenght>(kBackground);
constexpr std::array<std::uint8_t, layer1extraDataLenght> layer1extraData =
    BuildLayerExtraData<layer1extraDataLenght>(kShading);
constexpr std::array<std::uint8_t, layer2extraDataLenght> layer2extraData =
    BuildLayerExtraData<layer2extraDataLenght>(kMasked);
constexpr std::array<std::uint8_t, resourceDataLength> resourceData = kLayeredResources.bytes;

static_assert(TaggedBlocksAreValid(sAdjLayerInfo, 0,
                                   std::array<std::string_view, 7>{"lyid", "clbl", "infx", "knko", "lspf",
                                                                   "lclr", "fxrp"},
                                   "", 0, 0),
              "the additional layer information is the seven blocks, 128 bytes");
static_assert(Matches(sAdjLayerInfo, kAdjLayerIdLowByteAt - 11, "lyid") &&
                  Matches(sAdjLayerInfo, kAdjProtectionLowByteAt - 11, "lspf"),
              "the patched bytes are the low bytes of the lyid and lspf data");
static_assert(LayerExtraDataIsValid(layer0extraData, kBackground), "background layer template");
static_assert(LayerExtraDataIsValid(layer1extraData, kShading), "shading layer template");
static_assert(LayerExtraDataIsValid(layer2extraData, kMasked), "masked layer template");
static_assert(kLayeredResources.size == resourceDataLength,
              "the layered resources fill the template exactly");
static_assert(ResourcesAreValid(resourceData, kLayeredResourceIds), "the layered resources, in order");
