/*
 * Stateless conversions between the host's raw arguments and C++ values: doubles become clamped or
 * rejected integers, and text crosses mem1 with its terminator kept inside mem1Size bytes.
 */
#include "plugin/PluginFrame.h"

#include <cmath>
#include <cstring>

namespace kvl {

bool KeywordIs(const char* text, const char* keyword) noexcept {
  return text != nullptr && std::strcmp(text, keyword) == 0;
}

std::uint32_t IndexFromValue(double value) noexcept {
  if (!(value > 0.0)) return 0;  // negatives, zero and NaN
  // Clamped before the cast, since converting a double outside the target range is undefined.
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> IntSettingFromValue(double value) noexcept {
  if (std::isnan(value)) return std::nullopt;
  const double whole = std::trunc(value);
  // Testing the truncated value lets 2147483647.9 pass as 2147483647.
  if (whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

float CountToFloat(std::uint64_t count) noexcept { return static_cast<float>(count); }

std::size_t CopyTextToMem1(std::string_view text, char* mem1, std::int32_t mem1Size) noexcept {
  if (mem1 == nullptr || mem1Size <= 0) return 0;
  const std::size_t room = static_cast<std::size_t>(mem1Size) - 1;
  const std::size_t n = text.size() < room ? text.size() : room;
  // An empty view may carry a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (n > 0) std::memcpy(mem1, text.data(), n);
  mem1[n] = '\0';
  return n;
}

bool CopyPathToMem1(std::string_view path, char* mem1, std::int32_t mem1Size) noexcept {
  if (mem1 == nullptr || mem1Size <= 0) return false;
  // Equality fails too, because the terminator needs a byte: with mem1Size 4, three bytes fit and
  // four are refused.
  if (path.size() >= static_cast<std::size_t>(mem1Size)) return false;
  if (!path.empty()) std::memcpy(mem1, path.data(), path.size());
  mem1[path.size()] = '\0';
  return true;
}

std::optional<std::string_view> PathFromMem1(const char* mem1, std::int32_t mem1Size) noexcept {
  if (mem1 == nullptr || mem1Size <= 0) return std::nullopt;
  // The search is bounded by mem1Size, and the view returned borrows mem1 rather than copying it.
  const void* end = std::memchr(mem1, '\0', static_cast<std::size_t>(mem1Size));
  if (end == nullptr) return std::nullopt;
  return std::string_view(mem1, static_cast<std::size_t>(static_cast<const char*>(end) - mem1));
}

}  // namespace kvl
