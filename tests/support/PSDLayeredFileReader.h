// A plain reader of the layered files the tests write: every field of the
// layout read in file order with big-endian numbers, and whether the layer
// info, the layer and mask section and the file each ended exactly where
// their lengths say. Written from the file format, not
// from the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace layeredtest {

using Bytes = std::vector<std::uint8_t>;

struct Cursor {
  const Bytes& b;
  std::size_t at = 0;
  bool ok = true;

  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (at >= b.size()) {
        ok = false;
        return 0;
      }
      v = (v << 8) | b[at++];
    }
    return v;
  }
  std::uint32_t U8() { return Get(1); }
  std::uint32_t U16() { return Get(2); }
  std::uint32_t U32() { return Get(4); }
  std::string Text(std::size_t n) {
    if (at + n > b.size()) {
      ok = false;
      return {};
    }
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return s;
  }
  Bytes Take(std::size_t n) {
    if (at + n > b.size()) {
      ok = false;
      return {};
    }
    Bytes s(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return s;
  }
};

struct Channel {
  int id = 0;
  // Counts the two bytes of the compression field as well as the data.
  std::uint32_t length = 0;
  unsigned compression = 0xFFFF;
  Bytes data;
};

struct Layer {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Channel> channels;
  std::string signature, key;
  unsigned opacity = 0, clipping = 0, flags = 0, filler = 0;
  Bytes extra;
  std::string name;  // the Pascal name inside the extra data
};

struct LayeredFile {
  bool ok = false;
  std::string signature;
  unsigned version = 0, channels = 0, depth = 0, mode = 0;
  std::uint32_t rows = 0, columns = 0, colorDataLength = 0;
  Bytes resources;
  std::uint32_t sectionLength = 0, layerInfoLength = 0;
  // the bytes after the channel data up to the layer info's length (the
  // padding to an even length), and the global layer mask info's length
  Bytes layerInfoPadding;
  std::uint32_t globalMaskLength = 0xFFFFFFFF;
  int layerCount = 0;
  std::vector<Layer> layers;
  unsigned mergedCompression = 0xFFFF;
  std::vector<Bytes> mergedPlanes;
};

inline LayeredFile ReadLayeredFile(const Bytes& file) {
  LayeredFile f;
  Cursor c{file};
  f.signature = c.Text(4);
  f.version = c.U16();
  c.Take(6);
  f.channels = c.U16();
  f.rows = c.U32();
  f.columns = c.U32();
  f.depth = c.U16();
  f.mode = c.U16();
  f.colorDataLength = c.U32();
  f.resources = c.Take(c.U32());
  f.sectionLength = c.U32();
  const std::size_t sectionStart = c.at;
  f.layerInfoLength = c.U32();
  const std::size_t layerInfoStart = c.at;
  f.layerCount = static_cast<std::int16_t>(c.U16());
  for (int i = 0; i < f.layerCount && c.ok; ++i) {
    Layer l;
    l.top = static_cast<std::int32_t>(c.U32());
    l.left = static_cast<std::int32_t>(c.U32());
    l.bottom = static_cast<std::int32_t>(c.U32());
    l.right = static_cast<std::int32_t>(c.U32());
    const unsigned n = c.U16();
    for (unsigned k = 0; k < n && c.ok; ++k) {
      Channel ch;
      ch.id = static_cast<std::int16_t>(c.U16());
      ch.length = c.U32();
      l.channels.push_back(ch);
    }
    l.signature = c.Text(4);
    l.key = c.Text(4);
    l.opacity = c.U8();
    l.clipping = c.U8();
    l.flags = c.U8();
    l.filler = c.U8();
    l.extra = c.Take(c.U32());
    if (l.extra.size() > 48) {
      const std::size_t length = l.extra[48];
      if (49 + length <= l.extra.size())
        l.name.assign(l.extra.begin() + 49, l.extra.begin() + 49 + static_cast<std::ptrdiff_t>(length));
    }
    f.layers.push_back(l);
  }
  for (Layer& l : f.layers) {
    for (Channel& ch : l.channels) {
      ch.compression = c.U16();
      ch.data = c.Take(ch.length >= 2 ? ch.length - 2 : 0);
    }
  }
  const std::size_t layerInfoEnd = layerInfoStart + f.layerInfoLength;
  if (c.at <= layerInfoEnd)
    f.layerInfoPadding = c.Take(layerInfoEnd - c.at);
  else
    c.ok = false;
  f.globalMaskLength = c.U32();
  c.Take(f.globalMaskLength);
  if (c.at != sectionStart + f.sectionLength) c.ok = false;
  f.mergedCompression = c.U16();
  const std::size_t plane = std::size_t{f.rows} * f.columns;
  for (unsigned k = 0; k < f.channels && c.ok; ++k) f.mergedPlanes.push_back(c.Take(plane));
  f.ok = c.ok && c.at == file.size();
  return f;
}

}  // namespace layeredtest
