// PNG row filtering for kvlhost's PNG writer. Each row gets the filter
// (none, sub, up, average, Paeth) whose output, read as signed bytes, has
// the smallest sum of magnitudes: the usual heuristic, and on painted and
// photographic images within a few per cent of the best a search finds.
// Rows only read the source, so bands of rows filter independently.
#pragma once

#include <cstddef>
#include <cstdint>

// Filters row (rowBytes bytes, bytesPerPixel 3 or 4) against the row above
// (prior; null for the first row of the image) into out: the filter byte,
// then rowBytes filtered bytes. scratch holds 4 * rowBytes bytes.
void PngFilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes, int bytesPerPixel,
                  std::uint8_t* out, std::uint8_t* scratch);
