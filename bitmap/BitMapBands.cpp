#include "bitmap/BitMapBands.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "system/SysCpuCount.h"

namespace {

// Below this many source bytes a band is not worth a thread's start (about
// 20 to 50 µs here); 8 MiB of pixels take a few milliseconds to filter.
constexpr std::int64_t kBytesPerHelper = std::int64_t{8} << 20;
// Memory bandwidth, not the cores, bounds a pass beyond a handful of threads.
constexpr int kMostBands = 8;

std::atomic<bool> sSeamArmed{false};
std::atomic<long> sSeamFailAt{0};
std::atomic<long> sSeamStarts{0};

// The bands the work is worth, the calling thread's included.
int BandCount(std::int64_t rows, std::int64_t bytesPerRow, std::int64_t bytesPerHelper) {
  if (rows <= 1 || bytesPerRow <= 0) return 1;
  const std::int64_t byWork = rows * bytesPerRow / std::max<std::int64_t>(bytesPerHelper, 1) + 1;
  if (byWork <= 1) return 1;
  const std::int64_t cores = Sys_UsableCpuCount();
  return static_cast<int>(std::min({byWork, rows, std::int64_t{kMostBands}, cores}));
}

bool SeamRefusesStart() {
  if (!sSeamArmed.load()) return false;
  const long start = ++sSeamStarts;
  const long failAt = sSeamFailAt.load();
  return failAt > 0 && start >= failAt;
}

bool StartHelper(std::thread& helper, ABitMap_RowBand band, void* context, std::int64_t first,
                 std::int64_t last) {
  if (SeamRefusesStart()) return false;
  try {
    helper = std::thread(band, context, first, last);
    return true;
  } catch (...) {  // std::system_error from the system, std::bad_alloc for the thread's state
    return false;
  }
}

}  // namespace

void ABitMap_RunRowBands(std::int64_t rows, std::int64_t bytesPerRow, ABitMap_RowBand band, void* context) {
  ABitMap_RunRowBandsPer(rows, bytesPerRow, kBytesPerHelper, band, context);
}

void ABitMap_RunRowBandsPer(std::int64_t rows, std::int64_t bytesPerRow, std::int64_t bytesPerHelper,
                            ABitMap_RowBand band, void* context) {
  if (rows <= 0) return;
  const int bands = BandCount(rows, bytesPerRow, bytesPerHelper);
  const auto bound = [&](int b) { return rows * b / bands; };
  std::thread helpers[kMostBands];
  bool started[kMostBands] = {};
  for (int b = 1; b < bands; ++b) started[b] = StartHelper(helpers[b], band, context, bound(b), bound(b + 1));
  band(context, bound(0), bound(1));
  for (int b = 1; b < bands; ++b) {
    if (!started[b]) band(context, bound(b), bound(b + 1));
  }
  for (int b = 1; b < bands; ++b) {
    if (started[b]) helpers[b].join();
  }
}

void ABitMap_ArmBandThreadSeam(long failAt) {
  sSeamStarts = 0;
  sSeamFailAt = failAt;
  sSeamArmed = true;
}

void ABitMap_DisarmBandThreadSeam() {
  sSeamArmed = false;
  sSeamFailAt = 0;
}

long ABitMap_BandThreadStarts() { return sSeamStarts.load(); }
