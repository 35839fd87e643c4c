// ABitMap comparisons: equality of stored data, the share of pixels that
// match an uncropped copy, whether a map changed nearly everywhere or in a
// solid patch, and coloured pixels under partial alpha.
#include <cstring>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

constexpr std::uint32_t kColourMask = 0x00FFFFFFu;

bool HasMargins(const ABitMap& m) {
  return m.leftMargin != 0 || m.rightMargin != 0 || m.topMargin != 0 || m.bottomMargin != 0;
}

bool SameGeometry(const ABitMap& a, const ABitMap& b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.width == b.width && a.height == b.height &&
         a.bufferWidth == b.bufferWidth && a.bufferHeight == b.bufferHeight && a.leftMargin == b.leftMargin &&
         a.rightMargin == b.rightMargin && a.topMargin == b.topMargin && a.bottomMargin == b.bottomMargin;
}

// Margins and buffer that tile the full image exactly; anything else would
// send a walk over the margins past the image.
bool TilesTheImage(const ABitMap& m) {
  if (m.bufferWidth < 0 || m.bufferHeight < 0 || m.leftMargin < 0 || m.rightMargin < 0 || m.topMargin < 0 ||
      m.bottomMargin < 0) {
    return false;
  }
  return std::int64_t{m.leftMargin} + m.bufferWidth + m.rightMargin == m.width &&
         std::int64_t{m.topMargin} + m.bufferHeight + m.bottomMargin == m.height;
}

bool IsUncropped(const ABitMap& m) {
  return !HasMargins(m) && m.bufferWidth == m.width && m.bufferHeight == m.height;
}

int Percent(std::int64_t matches, std::int64_t compared) {
  if (compared <= 0) return matches > 0 ? 100 : 0;
  return static_cast<int>(matches * 100 / compared);
}

bool ColoursEqual(const std::uint8_t* a, const std::uint8_t* b) {
  return ((LoadWord(a) ^ LoadWord(b)) & InMemoryOrder(kColourMask)) == 0;
}

// Pixels of n that are equal in a and b: in channels 1-3 when colour is set
// (32-bit pixels), otherwise in all their bytes.
std::int64_t CountEqual(const std::uint8_t* a, const std::uint8_t* b, int n, int bytes, bool colour) {
  std::int64_t count = 0;
  if (colour) {
    for (int i = 0; i < n; ++i, a += 4, b += 4) count += ColoursEqual(a, b);
  } else if (bytes == 4) {
    for (int i = 0; i < n; ++i, a += 4, b += 4) count += LoadWord(a) == LoadWord(b);
  } else if (bytes == 1) {
    for (int i = 0; i < n; ++i) count += a[i] == b[i];
  } else {
    for (int i = 0; i < n; ++i, a += bytes, b += bytes) count += std::memcmp(a, b, bytes) == 0;
  }
  return count;
}

// How full's pixels in a margin run are judged against this map's default.
struct MarginRule {
  int bytes = 0;
  bool colour = false;     // each pixel on its own, channels 1-3 (32-bit) or its byte (8-bit)
  std::uint32_t word = 0;  // the 32-bit default in memory order
  std::uint8_t byte = 0;   // the 8-bit default
};

bool PixelIsDefault(const MarginRule& rule, const std::uint8_t* p) {
  if (rule.bytes == 1) return *p == rule.byte;
  if (rule.colour) return ((LoadWord(p) ^ rule.word) & InMemoryOrder(kColourMask)) == 0;
  return LoadWord(p) == rule.word;
}

// Matches in a run of n pixels of full: with a colour rule each pixel counts
// by itself, otherwise the run counts wholly or not at all. Depths other than
// 8 and 32 bits never match.
std::int64_t MarginMatches(const MarginRule& rule, const std::uint8_t* p, std::int64_t n) {
  if (n <= 0 || (rule.bytes != 1 && rule.bytes != 4)) return 0;
  std::int64_t count = 0;
  for (std::int64_t i = 0; i < n; ++i, p += rule.bytes) count += PixelIsDefault(rule, p);
  if (rule.colour) return count;
  return count == n ? n : 0;
}

}  // namespace

int ABitMap::IsEqual(ABitMap& other, bool colourOnly) {
  if (!SameGeometry(*this, other)) return 0;
  if (HasMargins(*this) && ((defaultValue ^ other.defaultValue) & kColourMask) != 0) return 0;
  if (pixels == nullptr || other.pixels == nullptr) return 0;
  if (colourOnly && bitsPerPixel != 8 && bitsPerPixel != 32) Sys_BreakToDebugger();
  const Plane a = StoredPlane(*this);
  const Plane b = StoredPlane(other);
  if (a.Empty()) return 1;
  if (colourOnly && bitsPerPixel == 32) {
    const std::int64_t n = std::int64_t{a.width} * a.height;
    const std::uint8_t* p = a.base;
    const std::uint8_t* q = b.base;
    // Blocks of pixels folded into one difference word, so the loop has no
    // early exit to keep it from running at memory speed.
    constexpr std::int64_t kBlock = 1024;
    for (std::int64_t done = 0; done < n; done += kBlock) {
      const std::int64_t m = std::min(kBlock, n - done);
      std::uint32_t differ = 0;
      for (std::int64_t i = 0; i < m; ++i) differ |= LoadWord(p + i * 4) ^ LoadWord(q + i * 4);
      if ((differ & InMemoryOrder(kColourMask)) != 0) return 0;
      p += m * 4;
      q += m * 4;
    }
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(std::int64_t{a.width} * a.height * a.bytes);
  return std::memcmp(a.base, b.base, bytes) == 0 ? 1 : 0;
}

int ABitMap::IsEqualToFullSize(ABitMap& full, bool storedOnly, bool colourOnly) {
  if (full.bitsPerPixel != bitsPerPixel || full.width != width || full.height != height) return 0;
  if (!IsUncropped(full) || full.pixels == nullptr) return 0;
  if (colourOnly && bitsPerPixel != 8 && bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return 0;
  }
  const int bytes = bitsPerPixel / 8;
  if (bytes <= 0 || !TilesTheImage(*this)) return 0;
  const Plane f = StoredPlane(full);
  const std::uint8_t defaultByte = static_cast<std::uint8_t>(defaultValue >> 24);

  if (pixels == nullptr) {
    if (bitsPerPixel != 8 || rightMargin != width || bottomMargin != height) {
      Sys_BreakToDebugger();
      return 0;
    }
    std::int64_t matches = 0;
    const std::int64_t n = std::int64_t{width} * height;
    for (std::int64_t i = 0; i < n; ++i) matches += f.base[i] == defaultByte;
    return Percent(matches, n);
  }

  std::int64_t matches = 0;
  const bool colour = colourOnly && bitsPerPixel == 32;
  const Plane s = StoredPlane(*this);
  for (int row = 0; row < s.height; ++row) {
    matches +=
        CountEqual(s.At(0, row), f.At(leftMargin, std::int64_t{topMargin} + row), s.width, bytes, colour);
  }
  std::int64_t compared = std::int64_t{bufferWidth} * bufferHeight;
  if (!storedOnly) {
    compared = std::int64_t{width} * height;
    MarginRule rule;
    rule.bytes = bytes;
    rule.colour = colourOnly;
    rule.word = InMemoryOrder(defaultValue);
    rule.byte = defaultByte;
    matches += MarginMatches(rule, f.At(0, 0), std::int64_t{topMargin} * width);
    for (int row = topMargin; row < topMargin + bufferHeight; ++row) {
      matches += MarginMatches(rule, f.At(0, row), leftMargin);
      matches += MarginMatches(rule, f.At(std::int64_t{leftMargin} + bufferWidth, row), rightMargin);
    }
    matches += MarginMatches(rule, f.At(0, std::int64_t{topMargin} + bufferHeight),
                             std::int64_t{bottomMargin} * width);
  }
  return Percent(matches, compared);
}

int ABitMap::FullChanged(ABitMap& other) {
  const Plane a = UncroppedPlane(*this);
  const Plane b = UncroppedPlane(other);
  if (bitsPerPixel != 32 || other.bitsPerPixel != 32 || width != other.width || height != other.height ||
      a.Empty() || b.Empty() || a.width != b.width || a.height != b.height) {
    Sys_BreakToDebugger();
    return 1;
  }
  std::int64_t differ = 0;
  for (int row = 0; row < a.height; ++row) {
    differ += a.width - CountEqual(a.At(0, row), b.At(0, row), a.width, 4, false);
  }
  return differ < (std::int64_t{width} - 1) * (std::int64_t{height} - 1) ? 0 : 1;
}

namespace {

// The two maps of a Compare, pixel by pixel.
struct PixelPair {
  Plane a;
  Plane b;
  bool Differ(std::int64_t c, std::int64_t r) const { return LoadWord(a.At(c, r)) != LoadWord(b.At(c, r)); }

  // The cross-shaped pattern at (c, r): twelve differing pixels along the
  // row, ten down the diagonal below them, ten down the anti-diagonal.
  bool CrossAt(std::int64_t c, std::int64_t r) const {
    for (int k = 0; k < 12; ++k) {
      if (!Differ(c + k, r)) return false;
    }
    for (int k = 1; k <= 10; ++k) {
      if (!Differ(c + k, r + k)) return false;
    }
    for (int k = 0; k <= 9; ++k) {
      if (!Differ(c + 11 - k, r + k)) return false;
    }
    return true;
  }
};

}  // namespace

int ABitMap::Compare(ABitMap& other) {
  if (bitsPerPixel != 32 || other.bitsPerPixel != 32) return 0;
  if (width != other.width || height != other.height || pixels == nullptr || other.pixels == nullptr)
    return 0;
  if (width <= 11 || height <= 11) return 0;
  const PixelPair maps{UncroppedPlane(*this), UncroppedPlane(other)};
  if (maps.a.width != maps.b.width || maps.a.height != maps.b.height) return 0;
  const int w = maps.a.width;
  const int h = maps.a.height;
  if (w <= 11 || h <= 11) return 0;
  // Whether a pattern exists does not depend on the order of the search;
  // equal stretches of a row are passed over a block at a time.
  constexpr int kBlock = 64;
  const int lastColumn = w - 13;
  for (int r = h - 13; r >= 0; --r) {
    const std::uint8_t* rowA = maps.a.At(0, r);
    const std::uint8_t* rowB = maps.b.At(0, r);
    for (int c = 0; c <= lastColumn;) {
      const int n = std::min(kBlock, lastColumn + 1 - c);
      if (std::memcmp(rowA + std::int64_t{c} * 4, rowB + std::int64_t{c} * 4,
                      static_cast<std::size_t>(n) * 4) == 0) {
        c += n;
        continue;
      }
      for (const int end = c + n; c < end; ++c) {
        if (maps.Differ(c, r) && maps.CrossAt(c, r)) return 0;
      }
    }
  }
  return 1;
}

int ABitMap::HasAlphaWithColors(ABitMap& reference) {
  if (bitsPerPixel != 32) return 0;
  const Plane s = StoredPlane(*this);
  if (s.Empty()) return 0;
  // The reference's pixel at the same place is used only when its stored
  // area holds every stored pixel of this map; otherwise this map's default.
  const bool useReference = reference.pixels != nullptr && reference.width == width &&
                            reference.height == height && reference.bitsPerPixel == 32 &&
                            TilesTheImage(reference) && TilesTheImage(*this) &&
                            leftMargin >= reference.leftMargin && rightMargin >= reference.rightMargin &&
                            topMargin >= reference.topMargin && bottomMargin >= reference.bottomMargin;
  const Plane ref = StoredPlane(reference);
  const std::uint32_t fallback = InMemoryOrder(defaultValue);
  const std::uint32_t colourMask = InMemoryOrder(kColourMask);
  for (int row = 0; row < s.height; ++row) {
    const std::uint8_t* p = s.At(0, row);
    const std::uint8_t* q = useReference ? ref.At(leftMargin - reference.leftMargin,
                                                  std::int64_t{row} + topMargin - reference.topMargin)
                                         : nullptr;
    for (int i = 0; i < s.width; ++i, p += 4) {
      if (p[0] == 255) continue;
      const std::uint32_t colour = useReference ? LoadWord(q + std::int64_t{i} * 4) : fallback;
      if (((LoadWord(p) ^ colour) & colourMask) != 0) return 1;
    }
  }
  return 0;
}
