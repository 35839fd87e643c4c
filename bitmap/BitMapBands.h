// Row bands shared among threads, for the passes that read a whole large
// image. Not part of the library's interface.
#pragma once

#include <cstdint>

// Work on the rows [first, last) of a pass; context is the caller's record.
// A band must not throw and must not allocate: a failure there would have no
// way back to the caller.
using ABitMap_RowBand = void (*)(void* context, std::int64_t first, std::int64_t last);

// Splits rows [0, rows) into bands of about equal size, one for each helper
// thread the work is worth (rows * bytesPerRow bytes to read) and one for the
// calling thread, and returns when every band is done. A helper that cannot
// be started leaves its band to the calling thread, so the pass always
// completes with the same result.
void ABitMap_RunRowBands(std::int64_t rows, std::int64_t bytesPerRow, ABitMap_RowBand band, void* context);

// As ABitMap_RunRowBands, with a helper for every bytesPerHelper bytes of
// work (at least 1) instead of the default 8 MiB: for passes whose break-even
// was measured apart.
void ABitMap_RunRowBandsPer(std::int64_t rows, std::int64_t bytesPerRow, std::int64_t bytesPerHelper,
                            ABitMap_RowBand band, void* context);

// Test seam. While armed, every helper start from the failAt-th on (1-based,
// counted from the arming) fails as when the system has no threads left; a
// failAt of 0 only counts. ABitMap_BandThreadStarts tells how many starts
// were tried since the arming.
void ABitMap_ArmBandThreadSeam(long failAt);
void ABitMap_DisarmBandThreadSeam();
long ABitMap_BandThreadStarts();
