// The PSD readers' passes shared among threads: the band helper
// (bitmap/BitMapBands.h) with the readers' own break-even, since reading a
// file is mostly copying and starts paying for a thread at a different size
// than filtering a map. The figures behind the threshold are in
// docs/benchmarks.md ("PSD reading: where helper threads start paying").
#pragma once

#include <cstdint>

#include "bitmap/BitMapBands.h"

// A helper for every this many bytes of a pass's work (a map's bytes, or a
// file's bytes read): 1.5 MiB. Measured from 256 x 256 to 4096 x 4096, raw
// and run-length: a helper per 1 MiB made 512 x 512 run-length reads 20 %
// slower; per 1.5 MiB no size was slower than one thread, and 724 x 724 to
// 1448 x 1448 maps (one thread under the band helper's 8 MiB) read in 0.4 to
// 0.9 of the time.
inline constexpr std::int64_t kPSDReadBytesPerHelper = std::int64_t{3} << 19;

// ABitMap_RunRowBands at the readers' threshold, or at the one the tuning
// seam set.
void PSDRunReadBands(std::int64_t rows, std::int64_t bytesPerRow, ABitMap_RowBand band, void* context);

// Tuning seam for the benchmark that measures the break-even: bytesPerHelper
// replaces the threshold (1 starts every helper the work has rows for); 0
// restores kPSDReadBytesPerHelper. Not for use while a read runs.
void PSDSetReadBytesPerHelper(std::int64_t bytesPerHelper);
