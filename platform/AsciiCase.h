// ASCII case for the platform layer's names (extensions, locale names): only
// 'A'..'Z' change, whatever the process locale; other bytes stay as they are.
#pragma once

namespace kvl::platform {

inline char AsciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace kvl::platform
