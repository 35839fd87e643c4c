// The helpers every command uses: keyword matching, turning the host's double
// into an index or an integer setting, counts as floats, bounded copies into
// mem1, and the guard that keeps C++ exceptions inside the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvl {

// True when text is exactly keyword, byte for byte (a null text never matches).
bool KeywordIs(const char* text, const char* keyword) noexcept;

// The 1-based group and smoothing-group positions: value clamped to
// 0 .. 4294967295, then truncated toward zero. NaN gives 0.
std::uint32_t IndexFromValue(double value) noexcept;

// Integer settings: value truncated toward zero to a 32-bit signed integer.
// Empty for NaN or a value whose truncation lies outside the 32-bit range;
// the caller then returns -1 and changes nothing.
std::optional<std::int32_t> IntSettingFromValue(double value) noexcept;

// Counts and unsigned numbers as the nearest float.
float CountToFloat(std::uint64_t count) noexcept;

// A name or message for mem1: cut to mem1Size - 1 bytes when it does not fit,
// always terminated inside the block. A null mem1 or a mem1Size of 0 or less
// receives nothing. Returns the number of text bytes written.
std::size_t CopyTextToMem1(std::string_view text, char* mem1, std::int32_t mem1Size) noexcept;

// A path for mem1: written whole with its terminator, or not at all (a cut path
// names another file). Returns false, leaving mem1 unchanged, when it does not fit.
bool CopyPathToMem1(std::string_view path, char* mem1, std::int32_t mem1Size) noexcept;

// A path passed in mem1: the text up to its terminator, which must lie within
// mem1Size bytes. Empty when mem1 is null, mem1Size is 0 or less, or no
// terminator is found; such a path counts as missing.
std::optional<std::string_view> PathFromMem1(const char* mem1, std::int32_t mem1Size) noexcept;

// Runs a command body and turns any escaping exception into failureStatus, so
// no C++ exception ever reaches the host.
template <class Body>
float GuardCommand(float failureStatus, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failureStatus;
  }
}

}  // namespace kvl
