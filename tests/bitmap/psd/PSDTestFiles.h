// Small PSD files made byte by byte for the reader's tests: a flat file with
// raw or run-length planes, and a file with layer records, each part of which
// a test may change to make a hostile file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/BigEndianBytes.h"

namespace psdtest {

using Bytes = std::vector<std::uint8_t>;

using kvltest::Put16;
using kvltest::Put32;
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// PackBits of one row as literal runs of at most 128 bytes, plain and unclever.
inline Bytes PackRow(const std::uint8_t* row, std::size_t n) {
  Bytes out;
  for (std::size_t at = 0; at < n; at += 128) {
    const std::size_t run = n - at < 128 ? n - at : 128;
    out.push_back(static_cast<std::uint8_t>(run - 1));
    out.insert(out.end(), row + at, row + at + run);
  }
  return out;
}

// Plane c of a w x h image: every sample differs from its neighbours and from
// the same sample of the other planes.
inline Bytes Plane(int c, int w, int h) {
  Bytes p;
  for (int i = 0; i < w * h; ++i) p.push_back(static_cast<std::uint8_t>(c * 67 + i * 11 + 5));
  return p;
}

struct Header {
  std::string signature = "8BPS";
  unsigned version = 1;
  unsigned channels = 3;
  std::uint32_t rows = 2;
  std::uint32_t columns = 3;
  unsigned depth = 8;
  unsigned mode = 3;
};

inline Bytes HeaderBytes(const Header& h) {
  Bytes b(h.signature.begin(), h.signature.end());
  Put16(b, h.version);
  b.resize(b.size() + 6, 0);
  Put16(b, h.channels);
  Put32(b, h.rows);
  Put32(b, h.columns);
  Put16(b, h.depth);
  Put16(b, h.mode);
  return b;
}

inline Bytes Section(const Bytes& body) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(body.size()));
  Append(b, body);
  return b;
}

// The merged image data of planes: raw, or run-length with the row-count table.
inline Bytes ImageData(const std::vector<Bytes>& planes, int w, int h, bool packBits) {
  Bytes b;
  Put16(b, packBits ? 1 : 0);
  if (!packBits) {
    for (const Bytes& p : planes) Append(b, p);
    return b;
  }
  std::vector<Bytes> rows;
  for (const Bytes& p : planes) {
    for (int y = 0; y < h; ++y)
      rows.push_back(PackRow(p.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w)));
  }
  for (const Bytes& r : rows) Put16(b, static_cast<unsigned>(r.size()));
  for (const Bytes& r : rows) Append(b, r);
  return b;
}

// A flat file: header, empty colour data, resources and layer section.
inline Bytes FlatFile(const Header& h, const std::vector<Bytes>& planes, bool packBits,
                      const Bytes& resources = {}) {
  Bytes b = HeaderBytes(h);
  Append(b, Section({}));
  Append(b, Section(resources));
  Append(b, Section({}));
  Append(b, ImageData(planes, static_cast<int>(h.columns), static_cast<int>(h.rows), packBits));
  return b;
}

inline Bytes FlatFile(int channels, int w, int h, bool packBits) {
  Header header;
  header.channels = static_cast<unsigned>(channels);
  header.columns = static_cast<std::uint32_t>(w);
  header.rows = static_cast<std::uint32_t>(h);
  std::vector<Bytes> planes;
  planes.reserve(static_cast<std::size_t>(std::max(channels, 0)));
  for (int c = 0; c < channels; ++c) planes.push_back(Plane(c, w, h));
  return FlatFile(header, planes, packBits);
}

struct Channel {
  int id;
  Bytes data;  // compression field and data
};

// One channel's stored data for a layer of w x h pixels.
inline Bytes LayerChannel(const Bytes& plane, int w, int h, bool packBits) {
  Bytes b;
  Put16(b, packBits ? 1 : 0);
  if (!packBits) {
    Append(b, plane);
    return b;
  }
  std::vector<Bytes> rows;
  rows.reserve(static_cast<std::size_t>(std::max(h, 0)));
  for (int y = 0; y < h; ++y)
    rows.push_back(PackRow(plane.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w)));
  for (const Bytes& r : rows) Put16(b, static_cast<unsigned>(r.size()));
  for (const Bytes& r : rows) Append(b, r);
  return b;
}

struct Layer {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Channel> channels;
  std::string name = "Layer 1";
};

// The fixed part and extra data of a record: no mask, no blending ranges,
// the name padded to 4.
inline Bytes RecordBytes(const Layer& l) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(l.top));
  Put32(b, static_cast<std::uint32_t>(l.left));
  Put32(b, static_cast<std::uint32_t>(l.bottom));
  Put32(b, static_cast<std::uint32_t>(l.right));
  Put16(b, static_cast<unsigned>(l.channels.size()));
  for (const Channel& c : l.channels) {
    Put16(b, static_cast<unsigned>(c.id) & 0xFFFF);
    Put32(b, static_cast<std::uint32_t>(c.data.size()));
  }
  for (char c : std::string("8BIMnorm")) b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), {255, 0, 0, 0});
  Bytes extra;
  Put32(extra, 0);  // mask data
  Put32(extra, 0);  // blending ranges
  extra.push_back(static_cast<std::uint8_t>(l.name.size()));
  extra.insert(extra.end(), l.name.begin(), l.name.end());
  while (extra.size() % 4 != 0) extra.push_back(0);
  Put32(b, static_cast<std::uint32_t>(extra.size()));
  Append(b, extra);
  return b;
}

// A layered file; count overrides the stored layer count when not 0.
inline Bytes LayeredFile(const Header& h, const std::vector<Layer>& layers, const std::vector<Bytes>& merged,
                         int count = 0) {
  Bytes info;
  Put16(info, static_cast<unsigned>(count != 0 ? count : static_cast<int>(layers.size())) & 0xFFFF);
  for (const Layer& l : layers) Append(info, RecordBytes(l));
  for (const Layer& l : layers) {
    for (const Channel& c : l.channels) Append(info, c.data);
  }
  Bytes section;
  Put32(section, static_cast<std::uint32_t>(info.size()));
  Append(section, info);
  Bytes b = HeaderBytes(h);
  Append(b, Section({}));
  Append(b, Section({}));
  Append(b, Section(section));
  Append(b, ImageData(merged, static_cast<int>(h.columns), static_cast<int>(h.rows), false));
  return b;
}

}  // namespace psdtest
