// The preview's colours, as 0xRRGGBB.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kPreviewNeutral = 0xD4D4D4;  // no group, "s off", unmasked
inline constexpr std::uint32_t kPreviewOthers = 0xB4B4B4;   // the groups --group does not pick
inline constexpr std::uint32_t kPreviewMask = 0x1E5AE6;     // fully masked
inline constexpr std::uint32_t kPreviewLine = 0x141414;     // creased edges
inline constexpr std::uint32_t kPreviewBackground = 0xFFFFFF;

// The colour of the group at 0-based position index, from the library's
// group colour table. Neighbouring table entries are only 9 degrees of hue
// apart and the table repeats its 40 hues in paler bands, so groups do not
// take entries in order: eight groups in a row get hues 135 degrees apart,
// the first forty groups forty different hues, and later ones the paler
// bands. The table's white entry (1) is never used: it would vanish into the
// background.
std::uint32_t PreviewGroupColor(std::uint32_t index);
