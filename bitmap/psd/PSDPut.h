// Big-endian put helpers of the PSD writers: each writes one field at d and
// returns the position after it, so that a record reads like its byte table.
#pragma once

#include <cstdint>
#include <cstring>

namespace psd_put {

inline char* PSDPut8(char* d, unsigned v) {
  d[0] = static_cast<char>(v & 0xFFu);
  return d + 1;
}

inline char* PSDPut16(char* d, unsigned v) {
  d[0] = static_cast<char>((v >> 8) & 0xFFu);
  d[1] = static_cast<char>(v & 0xFFu);
  return d + 2;
}

inline char* PSDPut32(char* d, std::uint32_t v) {
  d = PSDPut16(d, v >> 16);
  return PSDPut16(d, v & 0xFFFFu);
}

inline char* PSDPutBytes(char* d, const void* bytes, std::size_t count) {
  if (count > 0) std::memcpy(d, bytes, count);
  return d + count;
}

inline char* PSDPutZeros(char* d, std::size_t count) {
  if (count > 0) std::memset(d, 0, count);
  return d + count;
}

}  // namespace psd_put
