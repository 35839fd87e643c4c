/*
 * Paints a translucent box of swatches and names over a finished image. The drawing entry point
 * derives a text height from the image height, loads the font at that size, lets Layout choose the
 * rows and the box size, and then paints box, swatches and text in that order, because each lies
 * over the one before. LegendLayout carries the measurements between these steps. Every pixel
 * written goes through Blend, which clips to the image and handles three or four channels.
 * Measuring and drawing share Advance, so the box is as wide as the text set in it.
 */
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
    // The lead byte's high bits give the sequence length; 0 marks a continuation byte or another
    // byte that cannot start a sequence. For "é", stored as C3 A9, C3 >> 5 is 6, so the length is
    // 2.
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    int cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    // The length is checked against the end of the text first, so a sequence cut short is rejected
    // before its missing bytes are read.
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      valid = (c >> 6) == 2;
      // Each continuation byte adds six bits: C3 leaves 0x03, and A9 adds 0x29, giving 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      // Only one byte is skipped, so decoding picks up again at the next byte even when that one
      // starts a good sequence.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// A font ready for measuring and drawing. info keeps a pointer into data rather than a copy, so
// data must stay alive and unchanged as long as info is used, and a copied Font would still point
// into the original's bytes.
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
  // An empty file gets offset -1 above, so the font library is not handed a buffer without bytes.
  // Index 0 takes the first font when the file is a collection.
  if (offset < 0 || !stbtt_InitFont(&font.info, font.data.data(), offset)) {
    note = "the font " + path + " is not a TrueType font";
    return false;
  }
  font.scale = stbtt_ScaleForPixelHeight(&font.info, pixelHeight);
  int descent = 0, gap = 0;
  // ascent stays in unscaled font units; the caller multiplies it by scale to place the baseline.
  stbtt_GetFontVMetrics(&font.info, &font.ascent, &descent, &gap);
  return true;
}

// How far the pen moves after character i of text, kerning included.
float Advance(const Font& font, const std::vector<int>& text, std::size_t i) {
  int advance = 0, bearing = 0;
  stbtt_GetCodepointHMetrics(&font.info, text[i], &advance, &bearing);
  float move = static_cast<float>(advance) * font.scale;
  // The last character has no right-hand neighbour to kern against.
  if (i + 1 < text.size()) {
    move += font.scale * static_cast<float>(stbtt_GetCodepointKernAdvance(&font.info, text[i], text[i + 1]));
  }
  return move;
}

int TextWidth(const Font& font, const std::vector<int>& text) {
  float width = 0.0f;
  for (std::size_t i = 0; i < text.size(); ++i) width += Advance(font, text, i);
  // Rounded up so that a fraction of a pixel at the end does not cost the last glyph its edge.
  return static_cast<int>(std::ceil(width));
}

std::uint8_t Byte(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

void Blend(PreviewImage& image, int x, int y, std::uint32_t rgb, float alpha) {
  // Besides clipping, this keeps alpha above zero, so the division by out below cannot be by zero.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || alpha <= 0.0f) return;
  const auto channels = static_cast<std::size_t>(image.channels);
  std::uint8_t* px =
      image.pixels.data() +
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) *
          channels;
  const float c[3] = {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                      static_cast<float>(rgb & 0xFF)};
  if (channels == 4) {
    // Straight alpha: "over" on the pixel's own colour and coverage.
    const float below = static_cast<float>(px[3]) / 255.0f;
    const float out = alpha + below * (1.0f - alpha);
    for (int i = 0; i < 3; ++i) {
      // Over a fully transparent pixel below is 0, so the colour comes out as rgb itself; with
      // alpha 0.88 the stored coverage is 224.
      px[i] = Byte((c[i] * alpha + static_cast<float>(px[i]) * below * (1.0f - alpha)) / out);
    }
    px[3] = Byte(out * 255.0f);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const auto was = static_cast<float>(px[i]);
    px[i] = Byte(was + (c[i] - was) * alpha);
  }
}

// x1 and y1 are exclusive, and parts outside the image are dropped pixel by pixel in Blend.
void FillRect(PreviewImage& image, int x0, int y0, int x1, int y1, std::uint32_t rgb, float alpha) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) Blend(image, x, y, rgb, alpha);
  }
}

// Blends one glyph's coverage in the text colour with its origin at (x, y),
// clipped at maxX.
void DrawGlyph(PreviewImage& image, const Font& font, int codePoint, int x, int y, int maxX) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The box is relative to the pen position on the baseline with y growing downward, so y0 is
  // negative for the part of a glyph above the baseline.
  stbtt_GetCodepointBitmapBox(&font.info, codePoint, font.scale, font.scale, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  // A space has no bitmap; only its advance matters, and DrawText adds that.
  if (w <= 0 || h <= 0) return;
  std::vector<unsigned char> glyph(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  stbtt_MakeCodepointBitmap(&font.info, glyph.data(), w, h, w, font.scale, font.scale, codePoint);
  for (int gy = 0; gy < h; ++gy) {
    for (int g = 0; g < w && x + x0 + g < maxX; ++g) {
      const unsigned char coverage =
          glyph[static_cast<std::size_t>(gy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(g)];
      Blend(image, x + x0 + g, y + y0 + gy, kTextColor, static_cast<float>(coverage) / 255.0f);
    }
  }
}

// Sets text with its baseline at y, clipped at maxX.
void DrawText(PreviewImage& image, const Font& font, const std::vector<int>& text, int x, int baseline,
              int maxX) {
  // The pen stays fractional and is rounded only for each glyph, so rounding errors do not add up
  // along the line.
  auto pen = static_cast<float>(x);
  for (std::size_t i = 0; i < text.size() && pen < static_cast<float>(maxX); ++i) {
    DrawGlyph(image, font, text[i], static_cast<int>(std::lround(pen)), baseline, maxX);
    pen += Advance(font, text, i);
  }
}

// Where the legend goes: the rows it shows and the box around them.
struct LegendLayout {
  int textHeight, pad, rowHeight, swatch;
  std::vector<std::vector<int>> texts;  // one per row
  std::size_t shown;                    // rows with a swatch; a last "+ N more" row has none
  int boxW, boxH;
};

// The entries that fit the image's height, the last row saying how many
// more there are when not all do; false when there is no room at all.
bool Layout(const PreviewImage& image, const Font& font, const std::vector<PreviewSwatch>& entries,
            LegendLayout& l) {
  l.pad = std::max(3, l.textHeight / 2);
  l.rowHeight = l.textHeight + l.textHeight / 3;
  l.swatch = l.textHeight - 2;
  const int maxRows = std::max(1, (image.height - 4 * l.pad) / l.rowHeight);
  l.shown = entries.size();
  // One row is given up for the count: 40 entries in 30 rows show 29 and then "+ 11 more". With a
  // single row and several entries, shown is 0 and only the count appears.
  if (l.shown > static_cast<std::size_t>(maxRows)) l.shown = static_cast<std::size_t>(maxRows - 1);
  for (std::size_t i = 0; i < l.shown; ++i) l.texts.push_back(CodePoints(entries[i].name));
  if (l.shown < entries.size()) {
    l.texts.push_back(CodePoints("+ " + std::to_string(entries.size() - l.shown) + " more"));
  }
  int textWidth = 0;
  for (const std::vector<int>& t : l.texts) textWidth = std::max(textWidth, TextWidth(font, t));
  // The three pads lie left of the swatch, between swatch and text, and right of the text. The box
  // takes at most half the image's width; longer names are cut off by DrawText's maxX.
  l.boxW = std::min(image.width / 2, 3 * l.pad + l.swatch + textWidth);
  l.boxH = l.pad + static_cast<int>(l.texts.size()) * l.rowHeight + l.pad / 2;
  // The first test asks for some width left over for text, as a box with swatches alone would
  // explain nothing.
  return l.boxW > 2 * l.pad + l.swatch && l.boxH <= image.height && l.boxW <= image.width;
}

void DrawLegendBox(PreviewImage& image, const LegendLayout& l) {
  const int x = l.pad, y = l.pad, w = l.boxW, h = l.boxH;
  // The fill comes first and lets the picture show through faintly; the opaque one-pixel frame
  // then covers its border.
  FillRect(image, x, y, x + w, y + h, 0xFFFFFF, kBoxOpacity);
  FillRect(image, x, y, x + w, y + 1, kFrameColor, 1.0f);
  FillRect(image, x, y + h - 1, x + w, y + h, kFrameColor, 1.0f);
  FillRect(image, x, y, x + 1, y + h, kFrameColor, 1.0f);
  FillRect(image, x + w - 1, y, x + w, y + h, kFrameColor, 1.0f);
}

}  // namespace

std::string PreviewFontPath() {
  const char* path = std::getenv("KVLHOST_PREVIEW_FONT");
  // A variable that is set but empty counts as unset.
  return path != nullptr && *path != '\0' ? path : kDefaultFont;
}

bool DrawPreviewLegend(PreviewImage& image, const std::vector<PreviewSwatch>& entries,
                       const std::string& fontPath, std::string& note) {
  if (entries.empty()) return true;
  LegendLayout l{};
  l.textHeight = std::clamp(image.height / 42, 9, 40);
  Font font;
  // The font is loaded before any pixel is touched, which is what leaves the image unchanged on
  // failure.
  if (!LoadFont(fontPath, static_cast<float>(l.textHeight), font, note)) return false;
  if (!Layout(image, font, entries, l)) return true;  // no room at all
  DrawLegendBox(image, l);
  const auto baselineShift = static_cast<int>(std::lround(static_cast<float>(font.ascent) * font.scale));
  // One pad is the box's distance from the image edge, the other the space inside the box.
  const int left = l.pad + l.pad;
  for (std::size_t i = 0; i < l.texts.size(); ++i) {
    const int top = l.pad + l.pad + static_cast<int>(i) * l.rowHeight;
    if (i < l.shown) {
      const int sy = top + (l.textHeight - l.swatch) / 2 + 1;
      FillRect(image, left, sy, left + l.swatch, sy + l.swatch, kFrameColor, 1.0f);
      // The entry's colour is inset by one pixel, leaving the grey square beneath visible as an
      // outline, so even a pale swatch stands out from the white box.
      FillRect(image, left + 1, sy + 1, left + l.swatch - 1, sy + l.swatch - 1, entries[i].rgb, 1.0f);
    }
    DrawText(image, font, l.texts[i], left + l.swatch + l.pad, top + baselineShift,
             l.pad + l.boxW - l.pad / 2);
  }
  return true;
}
