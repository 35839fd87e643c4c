// Big-endian numbers appended to a byte list, as PSD files store them: what
// the tests that build PSD files by hand share.
#pragma once

#include <cstdint>
#include <vector>

namespace kvltest {

inline void Put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

}  // namespace kvltest
