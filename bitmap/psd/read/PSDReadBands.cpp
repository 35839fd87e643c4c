/*
 * Forwards read passes to the shared band helper, passing a threshold that one process-wide atomic
 * can override.
 */
#include "bitmap/psd/read/PSDReadBands.h"

#include <atomic>

namespace {

std::atomic<std::int64_t> sBytesPerHelper{0};

}  // namespace

void PSDRunReadBands(std::int64_t rows, std::int64_t bytesPerRow, ABitMap_RowBand band, void* context) {
  // Loaded once, so the test and the argument below agree.
  const std::int64_t seam = sBytesPerHelper.load(std::memory_order_relaxed);
  // Negative values, like 0, select the default.
  ABitMap_RunRowBandsPer(rows, bytesPerRow, seam > 0 ? seam : kPSDReadBytesPerHelper, band, context);
}

void PSDSetReadBytesPerHelper(std::int64_t bytesPerHelper) {
  sBytesPerHelper.store(bytesPerHelper, std::memory_order_relaxed);
}
