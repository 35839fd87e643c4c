// One stored channel of a PSD file, raw or run-length encoded, decoded as a
// stream of bytes handed out piece by piece: the merged image takes a channel
// whole, a layer row by row, clipped to the image.
//
// Run-length data is PackBits: a header byte n read as a signed byte, then
//   0 <= n <= 127      n + 1 literal bytes follow
//   -127 <= n <= -1    the next byte is repeated 1 - n times
//   n = -128           nothing: the header is skipped (writers pad with it)
// A run may go on from one row into the next; a run that reaches past the
// bytes asked for, and input that ends before them, are faults of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/psd/PSDCursor.h"

enum PSDCompression : std::uint16_t {
  PSDCompressionRaw = 0,
  PSDCompressionPackBits = 1,
};

struct PSDChannelDecoder {
  PSDCursor in;
  bool packBits = false;
  std::uint32_t runLeft = 0;  // bytes of the current run not handed out yet
  bool runRepeats = false;
  std::uint8_t runByte = 0;

  PSDChannelDecoder(PSDCursor input, bool isPackBits) : in(input), packBits(isPackBits) {}

  // Writes the next count bytes to out, out + stride, out + 2 * stride, ...
  // False when the input ends before them (what was written stays).
  bool Put(std::uint8_t* out, std::size_t count, std::size_t stride);
  // Steps over the next count bytes.
  bool Drop(std::size_t count);
  // True when the bytes handed out end where a run ends: no run was cut.
  // Skips the no-op headers that follow, so that Exhausted can then tell
  // whether every input byte was used.
  bool EndsCleanly();
  bool Exhausted() const { return in.ok && in.Left() == 0; }
};
