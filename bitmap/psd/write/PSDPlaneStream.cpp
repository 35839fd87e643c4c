#include "bitmap/psd/write/PSDPlaneStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bitmap/BitMapBands.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/write/PSDPlaneGather.h"
#include "system/SysMemory.h"

namespace {

// A piece is gathered while the one before it is written: large enough that
// a piece's threads start rarely, small enough that the two buffers (one
// pair for the whole file) take few fresh pages. Three 4096 x 4096 layers
// wrote as fast with 4 Mi pixels as with 8, and slower with 2.
constexpr std::int64_t kPiecePixels = std::int64_t{4} << 20;
// Bands of the band helper are runs of this many pixels.
constexpr std::int64_t kPixelsPerBandRow = std::int64_t{64} * 1024;

struct PieceJob {
  const PSDStreamPlane* plane;
  std::int64_t first;  // first pixel of the piece in its plane
  char* out;
  std::int64_t count;
  long threshold;
};

void GatherPixels(const PieceJob& job, std::int64_t from, std::int64_t to) {
  char* d = job.out + from;
  const std::int64_t n = to - from;
  const std::uint8_t* s = job.plane->pixels + (job.first + from) * 4;
  switch (job.plane->source) {
    case PSDPlaneSource::PixelByte:
      psd_gather::GatherPlaneBytes(s, 4, job.plane->pixelByte, d, n);
      return;
    case PSDPlaneSource::BelowMask:
      for (std::int64_t i = 0; i < n; ++i, s += 4) {
        d[i] = static_cast<std::int32_t>(LoadPixel32(s)) < job.threshold ? static_cast<char>(255) : 0;
      }
      return;
    case PSDPlaneSource::Opaque:
      std::memset(d, 255, static_cast<std::size_t>(n));
      return;
  }
}

void GatherBand(void* context, std::int64_t first, std::int64_t last) {
  const PieceJob& job = *static_cast<const PieceJob*>(context);
  GatherPixels(job, std::min(job.count, first * kPixelsPerBandRow),
               std::min(job.count, last * kPixelsPerBandRow));
}

void Gather(const PieceJob& job) {
  const std::int64_t rows = (job.count + kPixelsPerBandRow - 1) / kPixelsPerBandRow;
  ABitMap_RunRowBands(rows, kPixelsPerBandRow * 4, GatherBand, const_cast<PieceJob*>(&job));
}

// The piece being written while the next is gathered, by one thread kept for
// the whole file (a thread's start per piece cost more than the overlap
// saved on small pieces); with no thread to be had, the write happens in
// place and only the overlap is lost.
struct PieceWriter {
  SysReplaceFile& out;
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  const char* bytes = nullptr;
  std::size_t count = 0;
  bool pending = false;
  bool stopping = false;
  bool noThread = false;

  explicit PieceWriter(SysReplaceFile& o) : out(o) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  ~PieceWriter() {
    Finish();
    if (thread.joinable()) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
      }
      changed.notify_all();
      thread.join();
    }
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return pending || stopping; });
      if (!pending) return;
      hold.unlock();
      Sys_ReplaceWrite(out, bytes, count);
      hold.lock();
      pending = false;
      changed.notify_all();
    }
  }

  void Start(const char* b, std::size_t n) {
    Finish();
    if (!thread.joinable() && !noThread) {
      try {
        thread = std::thread([this] { Run(); });
      } catch (...) {  // std::system_error: no thread left
        noThread = true;
      }
    }
    if (noThread) {
      Sys_ReplaceWrite(out, b, n);
      return;
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      bytes = b;
      count = n;
      pending = true;
    }
    changed.notify_all();
  }

  void Finish() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return !pending; });
  }
};

}  // namespace

bool PSDWritePlanes(SysReplaceFile& out, const PSDStreamPlane* planes, int count, std::int64_t pixels,
                    long threshold, const PSDPlanesRead& read) {
  const std::int64_t piece = std::min(pixels, kPiecePixels);
  char* buffers[2] = {};
  bool ok = piece > 0 && piece <= INT32_MAX;
  for (char*& buffer : buffers) {
    if (ok) buffer = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(piece), "PSDPlanePiece"));
    ok = ok && buffer != nullptr;
  }
  if (!ok) {
    for (char* buffer : buffers) MY_MEM_FREE(buffer);
    return false;
  }
  PieceWriter writer(out);
  int next = 0;
  for (int p = 0; p < count; ++p) {
    for (std::int64_t first = 0; first < pixels; first += piece) {
      const PieceJob job{&planes[p], first, buffers[next], std::min(piece, pixels - first), threshold};
      Gather(job);
      // The bytes ahead are few: the writer copies them into its buffer, in order.
      writer.Finish();
      if (first == 0 && !planes[p].before.empty()) {
        Sys_ReplaceWrite(out, planes[p].before.data(), planes[p].before.size());
      }
      writer.Start(buffers[next], static_cast<std::size_t>(job.count));
      next = 1 - next;
    }
    if (planes[p].lastReadOf != nullptr && read.done != nullptr)
      read.done(read.context, planes[p].lastReadOf);
  }
  writer.Finish();
  for (char* buffer : buffers) MY_MEM_FREE(buffer);
  return !out.failed;
}
