// The table of 512 light, distinct colours that identifies numbered groups.
#include <array>
#include <cstdint>

#include "geometry/Color.h"

namespace {

using GroupColorTable = std::array<std::uint32_t, 512>;

// Packed red in bits 16..23 moved to bits 0..7, blue the other way.
std::uint32_t SwapRedAndBlue(std::uint32_t packed) {
  return ((packed & 0xFFu) << 16) | (packed & 0xFF00FF00u) | ((packed >> 16) & 0xFFu);
}

// Each channel c becomes 127 + c / 2 (truncated).
std::uint32_t Lightened(std::uint32_t color) { return ((color & 0xFEFEFEFEu) >> 1) + 0x7F7F7Fu; }

// Hues step by 0.025 of a turn, accumulated in single precision; each time
// the hue passes 1.0 it wraps and the saturation drops by 0.025.
GroupColorTable BuildGroupColors() {
  GroupColorTable table{};
  FPoint3D hsl{0.0f, 1.0f, 0.5f};
  for (std::uint32_t& entry : table) {
    FPoint3D rgb{0.0f, 0.0f, 0.0f};
    hsl.HSL2RGB(rgb);
    entry = Lightened(SwapRedAndBlue(rgb.ToRGB()));
    hsl.x += 0.025f;
    if (hsl.x > 1.0f) {
      hsl.x -= 1.0f;
      hsl.y -= 0.025f;
    }
  }
  table[1] = 0xFFFEFEFEu;
  return table;
}

// Built once on first use; a function-local static is safe even when two
// threads ask first, and lives until the library is unloaded.
GroupColorTable const& GroupColors() {
  static const GroupColorTable gGroupIDColors = BuildGroupColors();
  return gGroupIDColors;
}

}  // namespace

std::uint32_t GetGroupColor(int id) { return GroupColors()[static_cast<std::uint32_t>(id) & 511u]; }
