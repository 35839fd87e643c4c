/*
 * Unpacks one channel's bytes on demand, storing them at a stride or only stepping past them. Put
 * and Drop share one loop, which works through the current run and fetches a new header once that
 * run is spent. Run state stays in the decoder between calls, so requests must follow stream
 * order, and EndsCleanly judges the state the last one left.
 */
#include "bitmap/psd/read/PSDChannelDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kNoOpHeader = 0x80;

void Fill(std::uint8_t* out, std::uint8_t value, std::size_t count, std::size_t stride) {
  if (stride == 1) {
    std::memset(out, value, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, out += stride) *out = value;
}

void Spread(std::uint8_t* out, const std::uint8_t* from, std::size_t count, std::size_t stride) {
  if (stride == 1) {
    std::memcpy(out, from, count);
    return;
  }
  if (stride == 4) {
    for (std::size_t i = 0; i < count; ++i) out[4 * i] = from[i];
    return;
  }
  for (std::size_t i = 0; i < count; ++i, out += stride) *out = from[i];
}

// Reads the next run header (and the repeated byte). False when the input
// ends, or a literal run needs more bytes than are left.
bool StartRun(PSDChannelDecoder& d) {
  while (d.runLeft == 0) {
    if (!d.in.Has(1)) return d.in.Fail();
    const auto n = static_cast<std::int8_t>(d.in.Get8());
    if (n == -128) continue;
    if (n >= 0) {
      d.runLeft = static_cast<std::uint32_t>(n) + 1;
      d.runRepeats = false;
      // Checking the whole literal here lets Decode advance in.at piece by piece without testing
      // again.
      if (!d.in.Has(d.runLeft)) return d.in.Fail();
    } else {
      // n is negative here, so the count is 2 to 128: header 0xFE reads as -2 and repeats the next
      // byte 3 times.
      d.runLeft = static_cast<std::uint32_t>(1 - n);
      d.runRepeats = true;
      d.runByte = d.in.Get8();
      if (!d.in.ok) return false;
    }
  }
  return true;
}

// Hands out count bytes; a null out only steps over them.
bool Decode(PSDChannelDecoder& d, std::uint8_t* out, std::size_t count, std::size_t stride) {
  if (!d.packBits) {
    if (!d.in.Has(count)) return d.in.Fail();
    if (out != nullptr) Spread(out, d.in.at, count, stride);
    d.in.at += count;
    return true;
  }
  while (count > 0) {
    if (d.runLeft == 0 && !StartRun(d)) return false;
    const std::size_t n = std::min<std::size_t>(d.runLeft, count);
    if (d.runRepeats) {
      if (out != nullptr) Fill(out, d.runByte, n, stride);
    } else {
      if (out != nullptr) Spread(out, d.in.at, n, stride);
      d.in.at += n;
    }
    if (out != nullptr) out += n * stride;
    // A run longer than the request keeps its rest: with 5 left and 3 wanted, runLeft stays 2 for
    // the next call.
    d.runLeft -= static_cast<std::uint32_t>(n);
    count -= n;
  }
  return true;
}

}  // namespace

bool PSDChannelDecoder::Put(std::uint8_t* out, std::size_t count, std::size_t stride) {
  return Decode(*this, out, count, stride);
}

bool PSDChannelDecoder::Drop(std::size_t count) { return Decode(*this, nullptr, count, 1); }

bool PSDChannelDecoder::EndsCleanly() {
  // A leftover run means the data holds more bytes than were asked for.
  if (runLeft != 0) return false;
  if (packBits) {
    while (in.ok && in.Left() > 0 && *in.at == kNoOpHeader) ++in.at;
  }
  return in.ok;
}
