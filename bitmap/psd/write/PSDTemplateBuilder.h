// Builds the PSD writers' built-in byte templates at compile time, so that
// every length and offset in a template follows from its contents and can be
// pinned with static_assert.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace psd_template {

template <std::size_t N>
struct TemplateBuilder {
  std::array<std::uint8_t, N> bytes{};
  std::size_t size = 0;
  std::size_t sizeFieldAt = 0;  // length field of the open resource or block
  std::size_t dataAt = 0;       // first data byte of the open resource or block

  constexpr void Put8(unsigned v) { bytes[size++] = static_cast<std::uint8_t>(v & 0xFFu); }
  constexpr void Put16(unsigned v) {
    Put8(v >> 8);
    Put8(v);
  }
  constexpr void Put32(std::uint32_t v) {
    Put16(v >> 16);
    Put16(v & 0xFFFFu);
  }
  constexpr void PutZeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put8(0);
  }
  constexpr void PutText(std::string_view text) {
    for (char c : text) Put8(static_cast<unsigned char>(c));
  }

  // Pascal string padded with zeros to a multiple of `multiple` bytes, its
  // length byte included (resource names pad to 2, layer names to 4).
  constexpr void PutPascalName(std::string_view name, std::size_t multiple = 2) {
    const std::size_t start = size;
    Put8(static_cast<unsigned>(name.size()));
    PutText(name);
    while ((size - start) % multiple != 0) Put8(0);
  }

  // A 32-bit character count, then the characters as UTF-16 (ASCII only here).
  constexpr void PutUnicode(std::string_view text) {
    Put32(static_cast<std::uint32_t>(text.size()));
    for (char c : text) Put16(static_cast<unsigned char>(c));
  }

  // Image resource head: 8BIM, ID, name; the data size is filled in by End.
  constexpr void Begin(unsigned id, std::string_view name) {
    PutText("8BIM");
    Put16(id);
    PutPascalName(name);
    OpenLength();
  }

  // Closes an image resource: its data size, then padding to an even length.
  constexpr void End() {
    const std::size_t dataSize = size - dataAt;
    CloseLength(dataSize);
    if (dataSize % 2 != 0) Put8(0);
  }

  // Tagged block of the additional layer information: 8BIM, key, length.
  constexpr void BeginBlock(std::string_view key) {
    PutText("8BIM");
    PutText(key);
    OpenLength();
  }

  // Closes a tagged block padded with zeros to a multiple of 4 bytes. The
  // length counts the padding: readers step from block to block by it.
  constexpr void EndBlock() {
    while ((size - dataAt) % 4 != 0) Put8(0);
    CloseLength(size - dataAt);
  }

  constexpr void OpenLength() {
    sizeFieldAt = size;
    Put32(0);
    dataAt = size;
  }

  constexpr void CloseLength(std::size_t length) {
    for (int i = 0; i < 4; ++i) {
      bytes[sizeFieldAt + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (24 - 8 * i));
    }
  }
};

// A big-endian 32-bit number of a built template, for static_asserts.
template <std::size_t N>
constexpr std::uint32_t Read32(const std::array<std::uint8_t, N>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

}  // namespace psd_template
