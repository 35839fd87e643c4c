// The legend in the preview's top-left corner: a colour swatch and a name
// per entry, set in a TrueType font.
#pragma once

#include <string>
#include <vector>

#include "host/preview/PreviewMesh.h"
#include "host/preview/PreviewRaster.h"

// The font the legend is set in: $KVLHOST_PREVIEW_FONT when set, else
// DejaVu Sans from fonts-dejavu-core.
std::string PreviewFontPath();

// Draws the entries that fit, the last row saying how many more there are
// when not all do. False, the image untouched, when the font cannot be read
// or used; note says why.
bool DrawPreviewLegend(PreviewImage& image, const std::vector<PreviewSwatch>& entries,
                       const std::string& fontPath, std::string& note);
