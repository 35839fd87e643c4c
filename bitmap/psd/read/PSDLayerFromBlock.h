// The first-layer reader over a whole file already in memory, for a caller
// that has read the file once and judged it (kvlhost's psd-export) and should
// not read it again. The same reading as ABitMap::LoadPSDLayer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/Export.h"

struct ABitMap;

// The first layer of the file in block[0, size) into map, as LoadPSDLayer
// reads it from a path: 0, or -1 with the map left without a buffer.
KVL_EXPORT int PSDLoadFirstLayer(ABitMap& map, const std::uint8_t* block, std::size_t size, bool withAlpha);
