#include "host/preview/PreviewLegend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t kTextColor = 0x202020;
constexpr std::uint32_t kFrameColor = 0x9A9A9A;
constexpr float kBoxOpacity = 0.88f;

// The UTF-8 text as code points; a byte that does not start a valid
// sequence stands for itself as '?'.
std::vector<int> CodePoints(const std::string& text) {
  std::vector<int> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    int cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      valid = (c >> 6) == 2;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

struct Font {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  float scale = 1.0f;
  int ascent = 0;
};

bool LoadFont(const std::string& path, float pixelHeight, Font& font, std::string& note) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    note = "cannot read the font " + path;
    return false;
  }
  font.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const int offset = font.data.empty() ? -1 : stbtt_GetFontOffsetForIndex(font.data.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&font.info, font.data.data(), offset)) {
    note = "the font " + path + " is not a TrueType font";
    return false;
  }
  font.scale = stbtt_ScaleForPixelHeight(&font.info, pixelHeight);
  int descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&font.info, &font.ascent, &descent, &gap);
  return true;
}

int TextWidth(const Font& font, const std::vector<int>& text) {
  float width = 0.0f;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&font.info, text[i], &advance, &bearing);
    width += advance * font.scale;
    if (i + 1 < text.size())
      width += font.scale * stbtt_GetCodepointKernAdvance(&font.info, text[i], text[i + 1]);
  }
  return static_cast<int>(std::ceil(width));
}

void Blend(PreviewImage& image, int x, int y, std::uint32_t rgb, float alpha) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || alpha <= 0.0f) return;
  std::uint8_t* px =
      image.pixels.data() +
      (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * image.channels;
  const std::uint8_t c[3] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                             static_cast<std::uint8_t>(rgb)};
  if (image.channels == 4) {
    // Straight alpha: "over" on the pixel's own colour and coverage.
    const float below = px[3] / 255.0f;
    const float out = alpha + below * (1.0f - alpha);
    for (int i = 0; i < 3; ++i) {
      // NOLINTNEXTLINE(bugprone-incorrect-roundings): channel values, never negative
      px[i] = static_cast<std::uint8_t>((c[i] * alpha + px[i] * below * (1.0f - alpha)) / out + 0.5f);
    }
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): channel values, never negative
    px[3] = static_cast<std::uint8_t>(out * 255.0f + 0.5f);
    return;
  }
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): channel values, never negative
  for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>(px[i] + (c[i] - px[i]) * alpha + 0.5f);
}

void FillRect(PreviewImage& image, int x0, int y0, int x1, int y1, std::uint32_t rgb, float alpha) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) Blend(image, x, y, rgb, alpha);
  }
}

// Sets text with its baseline at y, clipped at maxX.
void DrawText(PreviewImage& image, const Font& font, const std::vector<int>& text, int x, int baseline,
              int maxX) {
  float pen = static_cast<float>(x);
  std::vector<unsigned char> glyph;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&font.info, text[i], font.scale, font.scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w > 0 && h > 0) {
      glyph.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
      stbtt_MakeCodepointBitmap(&font.info, glyph.data(), w, h, w, font.scale, font.scale, text[i]);
      const int gx = static_cast<int>(std::lround(pen)) + x0;
      for (int gy = 0; gy < h; ++gy) {
        for (int g = 0; g < w && gx + g < maxX; ++g) {
          Blend(image, gx + g, baseline + y0 + gy, kTextColor,
                glyph[static_cast<std::size_t>(gy) * w + g] / 255.0f);
        }
      }
    }
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&font.info, text[i], &advance, &bearing);
    pen += advance * font.scale;
    if (i + 1 < text.size())
      pen += font.scale * stbtt_GetCodepointKernAdvance(&font.info, text[i], text[i + 1]);
    if (pen >= maxX) break;
  }
}

}  // namespace

std::string PreviewFontPath() {
  const char* path = std::getenv("KVLHOST_PREVIEW_FONT");
  return path != nullptr && *path != '\0' ? path : kDefaultFont;
}

bool DrawPreviewLegend(PreviewImage& image, const std::vector<PreviewSwatch>& entries,
                       const std::string& fontPath, std::string& note) {
  if (entries.empty()) return true;
  const int textHeight = std::clamp(image.height / 42, 9, 40);
  Font font;
  if (!LoadFont(fontPath, static_cast<float>(textHeight), font, note)) return false;

  const int pad = std::max(3, textHeight / 2);
  const int rowHeight = textHeight + textHeight / 3;
  const int swatch = textHeight - 2;
  const int maxRows = std::max(1, (image.height - 2 * pad - 2 * pad) / rowHeight);
  std::size_t shown = entries.size();
  std::vector<std::vector<int>> texts;
  if (shown > static_cast<std::size_t>(maxRows)) shown = static_cast<std::size_t>(std::max(0, maxRows - 1));
  for (std::size_t i = 0; i < shown; ++i) texts.push_back(CodePoints(entries[i].name));
  const bool more = shown < entries.size();
  if (more) texts.push_back(CodePoints("+ " + std::to_string(entries.size() - shown) + " more"));

  int textWidth = 0;
  for (const std::vector<int>& t : texts) textWidth = std::max(textWidth, TextWidth(font, t));
  const int maxWidth = image.width / 2;
  const int boxW = std::min(maxWidth, pad + swatch + pad + textWidth + pad);
  const int boxH = pad + static_cast<int>(texts.size()) * rowHeight + pad / 2;
  const int bx = pad, by = pad;
  if (boxW <= pad + swatch + pad || boxH > image.height || boxW > image.width) return true;  // no room at all

  FillRect(image, bx, by, bx + boxW, by + boxH, 0xFFFFFF, kBoxOpacity);
  FillRect(image, bx, by, bx + boxW, by + 1, kFrameColor, 1.0f);
  FillRect(image, bx, by + boxH - 1, bx + boxW, by + boxH, kFrameColor, 1.0f);
  FillRect(image, bx, by, bx + 1, by + boxH, kFrameColor, 1.0f);
  FillRect(image, bx + boxW - 1, by, bx + boxW, by + boxH, kFrameColor, 1.0f);
  const int baselineShift = static_cast<int>(std::lround(font.ascent * font.scale));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int top = by + pad + static_cast<int>(i) * rowHeight;
    const int textX = bx + pad + swatch + pad;
    if (i < shown) {
      const int sy = top + (textHeight - swatch) / 2 + 1;
      FillRect(image, bx + pad, sy, bx + pad + swatch, sy + swatch, kFrameColor, 1.0f);
      FillRect(image, bx + pad + 1, sy + 1, bx + pad + swatch - 1, sy + swatch - 1, entries[i].rgb, 1.0f);
    }
    DrawText(image, font, texts[i], textX, top + baselineShift, bx + boxW - pad / 2);
  }
  return true;
}
