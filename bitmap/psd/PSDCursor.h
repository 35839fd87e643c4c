// The one reader every PSD parsing function goes through: a position and the
// end of the bytes it may read. A read that does not fit clears `ok` and
// yields zeros without moving, so a run of reads can be checked once at its
// end, and no length or count stored in a file can move the position past the
// end or backwards. Numbers are big-endian, as everywhere in the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct PSDCursor {
  const std::uint8_t* at = nullptr;
  const std::uint8_t* end = nullptr;
  bool ok = true;

  PSDCursor() = default;
  PSDCursor(const void* data, std::size_t size)
      : at(static_cast<const std::uint8_t*>(data)), end(at + size), ok(data != nullptr || size == 0) {
    if (data == nullptr) at = end = nullptr;
  }

  std::size_t Left() const { return static_cast<std::size_t>(end - at); }
  bool Has(std::uint64_t count) const { return ok && count <= Left(); }

  // Marks the cursor failed; every later read fails as well.
  bool Fail() {
    ok = false;
    return false;
  }

  bool Skip(std::uint64_t count) {
    if (!Has(count)) return Fail();
    at += count;
    return true;
  }

  // The next count bytes as a cursor of their own; this one moves past them.
  PSDCursor Take(std::uint64_t count) {
    PSDCursor part;
    if (!Has(count)) {
      Fail();
      part.ok = false;
      return part;
    }
    part.at = at;
    part.end = at + count;
    at += count;
    return part;
  }

  bool Copy(void* out, std::size_t count) {
    if (!Has(count)) return Fail();
    if (count > 0) std::memcpy(out, at, count);
    at += count;
    return true;
  }

  std::uint8_t Get8() {
    if (!Has(1)) return Fail(), 0;
    return *at++;
  }
  std::uint16_t Get16() {
    if (!Has(2)) return Fail(), 0;
    const auto v = static_cast<std::uint16_t>((at[0] << 8) | at[1]);
    at += 2;
    return v;
  }
  std::uint32_t Get32() {
    if (!Has(4)) return Fail(), 0;
    const std::uint32_t v = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                            (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
    at += 4;
    return v;
  }
  std::int16_t GetS16() { return static_cast<std::int16_t>(Get16()); }
  std::int32_t GetS32() { return static_cast<std::int32_t>(Get32()); }

  // True when the next bytes are these four characters; they are consumed.
  bool Expect4(const char* text) {
    if (!Has(4)) return Fail();
    const bool same = std::memcmp(at, text, 4) == 0;
    at += 4;
    return same;
  }
};
