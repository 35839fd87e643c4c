// Small PSD files built byte by byte from the published layout, for the
// colour modes, compressions and layer sections the library's writers do not
// produce: a header, the colour mode data, no image resources, an optional
// layer and mask section, and the merged image's planes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/BigEndianBytes.h"

namespace handpsd {

using Bytes = std::vector<std::uint8_t>;

using kvltest::Put16;
using kvltest::Put32;

struct Flat {
  unsigned mode = 3;
  unsigned depth = 8;  // the planes are written as given whatever it says
  int width = 1, height = 1;
  std::vector<Bytes> planes;  // one a channel, width x height bytes each
  Bytes colourData;           // the colour table of an indexed file
  Bytes layerSection;         // the layer and mask section after its length
  unsigned compression = 0;   // written as given; the planes follow raw
};

inline Bytes Build(const Flat& f) {
  Bytes b = {'8', 'B', 'P', 'S'};
  Put16(b, 1);
  b.insert(b.end(), 6, 0);
  Put16(b, static_cast<unsigned>(f.planes.size()));
  Put32(b, static_cast<std::uint32_t>(f.height));
  Put32(b, static_cast<std::uint32_t>(f.width));
  Put16(b, f.depth);
  Put16(b, f.mode);
  Put32(b, static_cast<std::uint32_t>(f.colourData.size()));
  b.insert(b.end(), f.colourData.begin(), f.colourData.end());
  Put32(b, 0);
  Put32(b, static_cast<std::uint32_t>(f.layerSection.size()));
  b.insert(b.end(), f.layerSection.begin(), f.layerSection.end());
  Put16(b, f.compression);
  for (const Bytes& p : f.planes) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A layer and mask section of one width x height layer at (left, top), by
// default covering the image, whose channels (IDs and raw data of width x
// height bytes each) are given; compression is written before every
// channel's data.
inline Bytes OneLayerSection(int width, int height, const std::vector<std::pair<int, Bytes>>& channels,
                             unsigned compression = 0, int top = 0, int left = 0) {
  Bytes info;
  Put16(info, 1);
  for (int v : {top, left, top + height, left + width}) Put32(info, static_cast<std::uint32_t>(v));
  Put16(info, static_cast<unsigned>(channels.size()));
  for (const auto& [id, data] : channels) {
    Put16(info, static_cast<unsigned>(id) & 0xFFFF);
    Put32(info, static_cast<std::uint32_t>(data.size() + 2));
  }
  info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
  const Bytes extra = {0, 0, 0, 0, 0, 0, 0, 0, 4, 'o', 'n', 'e', ' '};  // no mask, no ranges, a name
  Bytes padded = extra;
  while (padded.size() % 4 != 0) padded.push_back(0);
  Put32(info, static_cast<std::uint32_t>(padded.size()));
  info.insert(info.end(), padded.begin(), padded.end());
  for (const auto& [id, data] : channels) {
    Put16(info, compression);
    info.insert(info.end(), data.begin(), data.end());
  }
  if (info.size() % 2 != 0) info.push_back(0);
  Bytes section;
  Put32(section, static_cast<std::uint32_t>(info.size()));
  section.insert(section.end(), info.begin(), info.end());
  Put32(section, 0);  // global layer mask info
  return section;
}

}  // namespace handpsd
