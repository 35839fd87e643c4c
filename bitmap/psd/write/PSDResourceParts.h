// The image resources of the PSD writers' built-in templates, one builder
// function a resource, so that the single-layer and the layered writers' sets
// share every resource's bytes and differ only in their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/psd/write/PSDTemplateBuilder.h"

namespace psd_template {

// A 2 x 2 mid-grey JPEG (JFIF, three components, 4:4:4), made with
//   convert -size 2x2 xc:#808080 -type TrueColor -sampling-factor 1x1
//           -density 72 -units PixelsPerInch -strip -quality 90 t.jpg
// The thumbnail resource states a 539-byte image; ThumbnailJpeg pads this one
// to that size with a comment segment after the JFIF segment.
inline constexpr std::uint8_t kThumbnailJpegAsMade[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01, 0x00, 0x48, 0x00,
    0x48, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03,
    0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07, 0x07, 0x06, 0x08,
    0x0C, 0x0A, 0x0C, 0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D, 0x0E, 0x11, 0x0E, 0x0B,
    0x0B, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0C, 0x0F, 0x17, 0x18, 0x16, 0x14, 0x18,
    0x12, 0x14, 0x15, 0x14, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05,
    0x05, 0x09, 0x14, 0x0D, 0x0B, 0x0D, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x02, 0x03, 0x01, 0x11,
    0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x10,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xC4, 0x00, 0x14, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
    0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x03, 0xFF, 0xD9,
};

inline constexpr std::size_t kThumbnailJpegSize = 539;

// 72 pixels an inch as 16.16 fixed point, the resolution a template starts with.
inline constexpr std::uint32_t kDefaultResolution = 0x00480000u;

template <std::size_t N>
constexpr void PutHalftoneScreen(TemplateBuilder<N>& b, std::uint32_t frequency, std::uint32_t angle) {
  b.Put32(frequency);
  b.Put16(1);  // lines per inch
  b.Put32(angle);
  b.Put16(6);  // spot shape
  b.PutZeros(4);
  b.Put8(0);  // accurate screens
  b.Put8(1);  // default screens
}

template <std::size_t N>
constexpr void PutTransferFunction(TemplateBuilder<N>& b) {
  b.Put16(0);
  for (int i = 0; i < 11; ++i) b.Put16(0xFFFFu);  // -1: no point on the curve
  b.Put16(1000);
  b.Put16(0);  // override flag
}

// One slice covering a 2 x 2 document.
template <std::size_t N>
constexpr void PutSlices(TemplateBuilder<N>& b) {
  b.Put32(6);  // version
  b.Put32(0);
  b.Put32(0);
  b.Put32(2);
  b.Put32(2);                                      // top, left, bottom, right
  b.PutUnicode("Thumbnail of the host texture.");  // the slice group's name, 30 characters
  b.Put32(1);                                      // one slice
  b.Put32(0);                                      // slice ID
  b.Put32(0);                                      // group ID
  b.Put32(0);                                      // origin: generated
  b.PutUnicode("");                                // name
  b.Put32(1);                                      // type: image
  b.Put32(0);
  b.Put32(0);
  b.Put32(2);
  b.Put32(2);        // left, top, right, bottom
  b.PutUnicode("");  // URL
  b.PutUnicode("");  // target
  b.PutUnicode("");  // message
  b.PutUnicode("");  // alt tag
  b.Put8(1);         // cell text is HTML
  b.PutUnicode("");  // cell text
  b.Put32(0);
  b.Put32(0);  // horizontal, vertical alignment
  b.Put8(0);
  b.Put8(0);
  b.Put8(0);
  b.Put8(0);  // background: alpha, red, green, blue
}

// The JPEG as made, with a comment segment of spaces after its JFIF segment
// that brings it to the stated size.
template <std::size_t N>
constexpr void PutThumbnailJpeg(TemplateBuilder<N>& b) {
  constexpr std::size_t kJfifEnd =
      4 + ((std::size_t{kThumbnailJpegAsMade[4]} << 8) | kThumbnailJpegAsMade[5]);
  constexpr std::size_t kPadding = kThumbnailJpegSize - sizeof kThumbnailJpegAsMade;
  static_assert(kPadding >= 4 && kPadding - 2 <= 0xFFFF, "the comment segment must fit");
  for (std::size_t i = 0; i < kJfifEnd; ++i) b.Put8(kThumbnailJpegAsMade[i]);
  b.Put16(0xFFFE);                               // comment marker
  b.Put16(static_cast<unsigned>(kPadding - 2));  // segment length, itself included
  for (std::size_t i = 4; i < kPadding; ++i) b.Put8(' ');
  for (std::size_t i = kJfifEnd; i < sizeof kThumbnailJpegAsMade; ++i) b.Put8(kThumbnailJpegAsMade[i]);
}

// Where the resources below put what their writers measure or patch.
struct ResourceMarks {
  std::size_t layerStateAt = 0;   // low byte of the target layer
  std::size_t layerIdBaseAt = 0;  // low byte of the layer-ID generator base
  std::size_t thumbnailSize = 0;
  std::size_t jpegSize = 0;
  std::size_t slicesSize = 0;
};

template <std::size_t N>
constexpr void PutResolutionResource(TemplateBuilder<N>& b) {
  b.Begin(1005, "Resolution");
  b.Put32(kDefaultResolution);
  b.Put16(1);
  b.Put16(1);  // pixels per inch, width in inches
  b.Put32(kDefaultResolution);
  b.Put16(1);
  b.Put16(1);  // pixels per inch, height in inches
  b.End();
}

// Global lighting angle and altitude, print flags, copyright flag, Japanese
// print flags, halftone screens and transfer functions: the resources between
// the resolution and the layer state, in this order.
template <std::size_t N>
constexpr void PutPrintResources(TemplateBuilder<N>& b) {
  b.Begin(1037, "FX Global Lighting Angle");
  b.Put32(120);
  b.End();

  b.Begin(1049, "FX Global Altitude");
  b.Put32(30);
  b.End();

  b.Begin(1011, "Print Flags");
  b.PutZeros(8);
  b.Put8(1);
  b.End();

  b.Begin(1034, "Copyright Flag");
  b.Put8(0);
  b.End();

  b.Begin(10000, "Japanese Print Flags");
  b.Put16(1);
  b.Put16(0);
  b.Put32(0);
  b.Put16(2);
  b.End();

  b.Begin(1013, "Color Halftone Settings");
  PutHalftoneScreen(b, 0x002F6666u, 0x006C6666u);
  PutHalftoneScreen(b, 0x002F6666u, 0x00A1999Au);
  PutHalftoneScreen(b, 0x00320000u, 0x005A0000u);
  PutHalftoneScreen(b, 0x00350000u, 0x002D0000u);
  b.End();

  b.Begin(1016, "Color Transfer Settings");
  for (int i = 0; i < 4; ++i) PutTransferFunction(b);
  b.End();
}

template <std::size_t N>
constexpr void PutLayerStateResource(TemplateBuilder<N>& b, ResourceMarks& marks, unsigned targetLayer) {
  b.Begin(1024, "Layer State");
  b.Put8(0);
  marks.layerStateAt = b.size;
  b.Put8(targetLayer);
  b.End();
}

// Guides, URL overrides, slices and the ICC untagged flag.
template <std::size_t N>
constexpr void PutDocumentResources(TemplateBuilder<N>& b, ResourceMarks& marks) {
  b.Begin(1032, "Guides");
  b.Put32(1);
  b.Put32(576);
  b.Put32(576);
  b.Put32(0);
  b.End();

  b.Begin(1054, "URL overrides");
  b.Put32(0);
  b.End();

  b.Begin(1050, "Slices");
  PutSlices(b);
  marks.slicesSize = b.size - b.dataAt;
  b.End();

  b.Begin(1041, "ICC Untagged Flag");
  b.Put8(1);
  b.End();
}

template <std::size_t N>
constexpr void PutLayerIdBaseResource(TemplateBuilder<N>& b, ResourceMarks& marks, unsigned base) {
  b.Begin(1044, "Layer ID Generator Base");
  b.Put16(0);
  b.Put8(0);
  marks.layerIdBaseAt = b.size;
  b.Put8(base);
  b.End();
}

// The thumbnail and the version compatibility info.
template <std::size_t N>
constexpr void PutThumbnailAndVersionResources(TemplateBuilder<N>& b, ResourceMarks& marks) {
  b.Begin(1036, "New Windows Thumbnail");
  b.Put32(1);  // JPEG RGB
  b.Put32(2);
  b.Put32(2);                                               // width, height
  b.Put32(8);                                               // bytes a row, padded to 4
  b.Put32(16);                                              // row bytes x height
  b.Put32(static_cast<std::uint32_t>(kThumbnailJpegSize));  // compressed size
  b.Put16(24);
  b.Put16(1);  // bits per pixel, planes
  const std::size_t jpegAt = b.size;
  PutThumbnailJpeg(b);
  marks.jpegSize = b.size - jpegAt;
  marks.thumbnailSize = b.size - b.dataAt;
  b.End();

  b.Begin(1057, "Version compatibility info");
  b.Put32(1);
  b.Put8(1);  // has real merged data
  b.PutUnicode("Adobe Photoshop");
  b.PutUnicode("Adobe Photoshop 6.0");
  b.Put32(1);
  b.End();
}

// The layer groups resource's head: 8BIM, ID and name, its size and data to follow.
template <std::size_t N>
constexpr void PutLayerGroupsHead(TemplateBuilder<N>& b) {
  b.PutText("8BIM");
  b.Put16(1026);
  b.PutPascalName("Layer Groups");
}

}  // namespace psd_template
