/*
 * Brings in the pages of a fresh block by writing a zero to each, split between the calling thread
 * and up to seven helpers, all joined before the call returns.
 */
#include "host/texture/HostPixelAllocator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "system/SysCpuCount.h"

namespace {

constexpr unsigned kMostHelpers = 7;
constexpr std::size_t kBytesPerHelper = std::size_t{16} << 20;

void TouchPages(volatile std::uint8_t* begin, volatile std::uint8_t* end, std::size_t page) {
  for (volatile std::uint8_t* at = begin; at < end; at += page) *at = 0;
}

}  // namespace

void TouchPagesInParallel(void* block, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* begin = static_cast<volatile std::uint8_t*>(block);
  const auto cores = static_cast<std::size_t>(Sys_UsableCpuCount());
  // 40 MiB with eight usable cores gives 40 / 16 + 1 = 3 parts; below 16 MiB the caller works
  // alone.
  const std::size_t parts = std::min<std::size_t>({bytes / kBytesPerHelper + 1, kMostHelpers + 1, cores});
  // Part p covers whole pages from bound(p) to bound(p + 1).
  const auto bound = [&](std::size_t p) { return begin + (bytes / page * p / parts) * page; };
  std::thread helpers[kMostHelpers];
  std::size_t started = 0;
  for (; started + 1 < parts; ++started) {
    try {
      helpers[started] = std::thread(TouchPages, bound(started + 1), bound(started + 2), page);
    } catch (...) {
      break;  // the pages still come in when the decoder writes them
    }
  }
  TouchPages(bound(0), bound(1), page);
  for (std::size_t p = started + 1; p < parts; ++p) TouchPages(bound(p), bound(p + 1), page);
  // A helper still running would write its zeros over decoded pixels, and destroying an unjoined
  // thread ends the program.
  for (std::size_t h = 0; h < started; ++h) helpers[h].join();
}
