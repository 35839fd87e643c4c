// The built-in templates of the layered PSD writer. Built at compile time
// (PSDLayerTemplates.cpp) and never changed: writers copy them and put their
// own values into the copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "system/Export.h"

// The additional layer information PSDLayerRecord::WriteToBuffer appends to
// every record: the tagged blocks lyid, clbl, infx, knko, lspf, lclr, fxrp.
inline constexpr int kAdjLayerInfoSize = 128;
KVL_EXPORT extern const std::array<std::uint8_t, kAdjLayerInfoSize> sAdjLayerInfo;
// Where the layer ID's and the protection flags' low bytes sit in it.
inline constexpr int kAdjLayerIdLowByteAt = 15;
inline constexpr int kAdjProtectionLowByteAt = 79;

// The extra data of SavePSDMultiLayered's three kinds of layer, exactly as it
// follows a layer record's extra-data length field: mask data length 0,
// blending ranges, the name as a Pascal string padded to 4 bytes, then the
// tagged blocks with the Unicode name first.
inline constexpr int layer0extraDataLenght = 240;  // "Background"
inline constexpr int layer1extraDataLenght = 292;  // the shading layer
inline constexpr int layer2extraDataLenght = 252;  // "Kalvor Masked Layer"
KVL_EXPORT extern const std::array<std::uint8_t, layer0extraDataLenght> layer0extraData;
KVL_EXPORT extern const std::array<std::uint8_t, layer1extraDataLenght> layer1extraData;
KVL_EXPORT extern const std::array<std::uint8_t, layer2extraDataLenght> layer2extraData;

// The image-resources section's contents of a layered file without a mask
// (its length field not included): the single-layer writer's resources with
// the layer groups of two layers complete, layer state 0 and layer-ID base 2.
inline constexpr int resourceDataLength = 1548;
KVL_EXPORT extern const std::array<std::uint8_t, resourceDataLength> resourceData;
