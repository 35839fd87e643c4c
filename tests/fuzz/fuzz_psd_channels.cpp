// The two buffer decoders, checked against a plain PackBits decoder written
// out here.
//
// Input: width, height (each 0 to 63), the stored area's top, bottom, left,
// right (each taken modulo the size plus one, sorted), a bits-per-pixel
// selector (8, 16, 32 or 64) and a file channel selector, then the stored
// channel (compression field, row counts, data). Properties: ReadAlphaFromBuffer
// succeeds exactly when the reference does and then holds its bytes;
// ReadRGBAChannelFromBuffer does the same on one channel of a 32-bit map and
// leaves the other three channels as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bitmap/BitMap.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The stored bytes the channel decodes to, or nothing when it does not fill
// exactly count bytes. Header -128 is skipped, 0..127 copies n + 1 bytes,
// -127..-1 repeats the next byte 1 - n times.
std::optional<std::vector<std::uint8_t>> Reference(const std::uint8_t* data, std::size_t length, int rows,
                                                   std::size_t count) {
  if (length < 2) return std::nullopt;
  const int compression = data[0] * 256 + data[1];
  std::size_t i = 2;
  std::vector<std::uint8_t> out;
  if (compression == 0) {
    if (length - 2 != count) return std::nullopt;
    return std::vector<std::uint8_t>(data + 2, data + length);
  }
  if (compression != 1) return std::nullopt;
  i += 2 * static_cast<std::size_t>(rows);
  if (i > length) return std::nullopt;
  while (i < length) {
    const int n = (data[i++] ^ 0x80) - 128;  // the byte as a signed number
    if (n == -128) continue;
    if (n >= 0) {
      for (int k = 0; k <= n; ++k) {
        if (i >= length) return std::nullopt;
        out.push_back(data[i++]);
      }
    } else {
      if (i >= length) return std::nullopt;
      for (int k = 0; k < 1 - n; ++k) out.push_back(data[i]);
      ++i;
    }
    if (out.size() > count) return std::nullopt;
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

int Edge(std::uint8_t byte, int size) { return byte % (size + 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  kvlfuzz::Fields fields(input, size);
  const int width = fields.Take<std::uint8_t>() % 64;
  const int height = fields.Take<std::uint8_t>() % 64;
  int top = Edge(fields.Take<std::uint8_t>(), height), bottom = Edge(fields.Take<std::uint8_t>(), height);
  int left = Edge(fields.Take<std::uint8_t>(), width), right = Edge(fields.Take<std::uint8_t>(), width);
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  const int bits = 8 << (fields.Take<std::uint8_t>() % 4);
  const int fileChannel = fields.Take<std::uint8_t>() % 4;
  // The channel in a block of exactly its size, so a read past it shows.
  std::vector<char> channel(fields.Rest().begin(), fields.Rest().end());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(channel.data());
  const int length = static_cast<int>(channel.size());

  // ReadAlphaFromBuffer: a map of its own.
  const std::size_t stored = static_cast<std::size_t>(right - left) * (bottom - top) * (bits / 8);
  const auto expected = Reference(bytes, channel.size(), bottom - top, stored);
  ABitMap alpha;
  const int result =
      alpha.ReadAlphaFromBuffer(channel.data(), length, width, height, bits, top, left, bottom, right);
  kvlfuzz::Check((result == 0) == expected.has_value(), "ReadAlphaFromBuffer disagrees with the reference");
  if (result == 0 && stored > 0) {
    kvlfuzz::Check(std::equal(expected->begin(), expected->end(), alpha.pixels),
                   "ReadAlphaFromBuffer bytes differ");
  }
  if (result != 0) kvlfuzz::Check(alpha.pixels == nullptr, "a failed ReadAlphaFromBuffer keeps a buffer");
  alpha.FreeAndClear();

  // ReadRGBAChannelFromBuffer: one channel of a 32-bit map, the others kept.
  ABitMap map;
  map.AllocateCropped(width, height, top, left, bottom, right, 32);
  const std::size_t pixels = static_cast<std::size_t>(right - left) * (bottom - top);
  for (std::size_t i = 0; i < pixels * 4; ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 13 + 7);
  const std::vector<std::uint8_t> before(map.pixels, map.pixels + pixels * 4);
  const auto channelExpected = Reference(bytes, channel.size(), bottom - top, pixels);
  const int rgba = map.ReadRGBAChannelFromBuffer(channel.data(), length, fileChannel);
  if (length == 2) {
    kvlfuzz::Check(rgba == 0, "a bare compression field is refused");
  } else {
    kvlfuzz::Check((rgba == 0) == channelExpected.has_value(),
                   "ReadRGBAChannelFromBuffer disagrees with the reference");
  }
  if (rgba == 0 && length > 2) {
    static constexpr int kByte[4] = {1, 2, 3, 0};
    for (std::size_t i = 0; i < pixels; ++i) {
      for (int b = 0; b < 4; ++b) {
        const std::uint8_t want = b == kByte[fileChannel] ? (*channelExpected)[i] : before[4 * i + b];
        kvlfuzz::Check(map.pixels[4 * i + b] == want, "ReadRGBAChannelFromBuffer wrote the wrong bytes");
      }
    }
  }
  map.FreeAndClear();
  return 0;
}
