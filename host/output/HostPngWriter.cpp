#include "host/output/HostPngWriter.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "host/output/HostGrowingBlock.h"
#include "host/output/HostPngFilter.h"
#include "system/SysCpuCount.h"
#include "system/SysReplaceFile.h"

namespace {

// zlib level 4 (the first with lazy matching) and the per-row filter choice
// give files about a tenth larger than ImageMagick's default (level 7, the
// same heuristic) in a small fraction of its time; level 6 saves another 5 %
// for over five times the work (docs/benchmarks.md).
constexpr int kLevel = 4;
// About a mebibyte of filtered bytes a band: big enough that restarting the
// compressor costs little, small enough to share an 8192-row image among
// many threads.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// Bands at most this many ahead of the one being appended, per thread: the
// finished bands waiting for their turn hold little memory.
constexpr std::size_t kBandsAheadPerThread = 2;
constexpr unsigned kMostThreads = 32;
constexpr char kOutOfMemory[] = "out of memory";

void PutBig32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

struct FreeBytes {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;

Bytes AllocateBytes(std::size_t count) { return Bytes(static_cast<std::uint8_t*>(std::malloc(count))); }

// A band's chunk comes straight from the system: a helper thread that
// called malloc would get an arena of its own, 64 MiB of address space
// each, which an address-space limit runs out of long before the memory.
struct MappedBytes {
  MappedBytes() = default;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  MappedBytes(MappedBytes&& other) noexcept { *this = std::move(other); }
  MappedBytes& operator=(MappedBytes&& other) noexcept {
    std::swap(bytes, other.bytes);
    std::swap(length, other.length);
    return *this;
  }
  ~MappedBytes() { Release(); }

  bool Map(std::size_t count) {
    Release();
    void* block = ::mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    bytes = static_cast<std::uint8_t*>(block);
    length = count;
    return true;
  }
  void Release() {
    if (bytes != nullptr) ::munmap(bytes, length);
    bytes = nullptr;
    length = 0;
  }

  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
};

// The image as the bands see it.
struct Source {
  const std::uint8_t* pixels;
  std::ptrdiff_t stride;
  std::size_t width, height;
  int channels;  // of the PNG
  bool alphaFirst;
  std::size_t rowBytes;  // of the PNG, without the filter byte
  std::size_t bandRows, bands;
};

// A finished band: one IDAT chunk (length, type, data, CRC) and the Adler-32
// of the filtered bytes it holds.
struct Band {
  MappedBytes chunk;
  std::size_t chunkBytes = 0;
  std::uint32_t adler = 0;
  std::size_t filteredBytes = 0;
  bool ready = false;
};

// One thread's compressor and rows.
struct Worker {
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (streamReady) deflateEnd(&stream);
  }

  z_stream stream{};
  bool streamReady = false;
  Bytes rows;  // two converted rows, the filtered row, the filter's scratch
  std::uint8_t *current = nullptr, *prior = nullptr, *filtered = nullptr, *scratch = nullptr;
};

bool PrepareWorker(Worker& worker, const Source& source) {
  if (deflateInit2(&worker.stream, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  worker.streamReady = true;
  const std::size_t n = source.rowBytes;
  worker.rows = AllocateBytes(7 * n + 1);
  if (!worker.rows) return false;
  worker.current = worker.rows.get();
  worker.prior = worker.current + n;
  worker.filtered = worker.prior + n;
  worker.scratch = worker.filtered + n + 1;
  return true;
}

// Row y in the PNG's byte order: the source row itself, or its host pixels
// turned into R, G, B (, A) in `into`.
const std::uint8_t* PngRow(const Source& source, std::size_t y, std::uint8_t* into) {
  const std::uint8_t* row = source.pixels + static_cast<std::ptrdiff_t>(y) * source.stride;
  if (!source.alphaFirst) return row;
  if (source.channels == 4) {
    for (std::size_t x = 0; x < source.width; ++x, row += 4, into += 4) {
      into[0] = row[1];
      into[1] = row[2];
      into[2] = row[3];
      into[3] = row[0];
    }
  } else {
    for (std::size_t x = 0; x < source.width; ++x, row += 4, into += 3) {
      into[0] = row[1];
      into[1] = row[2];
      into[2] = row[3];
    }
  }
  return into - source.rowBytes;
}

// The zlib header's two bytes, with the level's hint in them.
void ZlibHeader(std::uint8_t* at) {
  const unsigned cmf = 0x78;
  const unsigned hint = kLevel <= 1 ? 0 : kLevel <= 5 ? 1 : kLevel == 6 ? 2 : 3;
  unsigned flg = hint << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  at[0] = static_cast<std::uint8_t>(cmf);
  at[1] = static_cast<std::uint8_t>(flg);
}

// Filters and deflates band b into one IDAT chunk. The first band's data
// begins with the zlib header; the last one's deflate data is final.
bool CompressBand(Worker& worker, const Source& source, std::size_t b, Band& band) {
  const std::size_t first = b * source.bandRows;
  const std::size_t last = std::min(source.height, first + source.bandRows);
  const std::size_t filteredBytes = (last - first) * (source.rowBytes + 1);
  const bool final = b + 1 == source.bands;
  z_stream& z = worker.stream;
  // The bound covers one deflate ending; the flush's empty block is 5 bytes.
  const std::size_t room = deflateBound(&z, filteredBytes) + 16;
  if (!band.chunk.Map(room + 14)) return false;
  std::uint8_t* const chunk = band.chunk.bytes;
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a chunk type, four bytes without terminator
  std::memcpy(chunk + 4, "IDAT", 4);
  std::size_t header = 8;
  if (b == 0) {
    ZlibHeader(chunk + 8);
    header += 2;
  }
  z.next_out = chunk + header;
  z.avail_out = static_cast<uInt>(room);
  std::uint32_t adler = adler32(0, nullptr, 0);
  const std::uint8_t* prior = first == 0 ? nullptr : PngRow(source, first - 1, worker.prior);
  for (std::size_t y = first; y < last; ++y) {
    const std::uint8_t* row = PngRow(source, y, worker.current);
    PngFilterRow(row, prior, source.rowBytes, source.channels, worker.filtered, worker.scratch);
    adler = adler32_z(adler, worker.filtered, source.rowBytes + 1);
    z.next_in = worker.filtered;
    z.avail_in = static_cast<uInt>(source.rowBytes + 1);
    if (deflate(&z, Z_NO_FLUSH) != Z_OK || z.avail_in != 0) return false;
    if (source.alphaFirst) std::swap(worker.current, worker.prior);
    prior = source.alphaFirst ? worker.prior : row;
  }
  const int ended = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
  if (ended != (final ? Z_STREAM_END : Z_OK) || z.avail_out == 0) return false;
  const std::size_t dataBytes = room - z.avail_out + (header - 8);
  if (deflateReset(&z) != Z_OK) return false;
  PutBig32(chunk, static_cast<std::uint32_t>(dataBytes));
  PutBig32(chunk + 8 + dataBytes, static_cast<std::uint32_t>(crc32_z(0, chunk + 4, dataBytes + 4)));
  band.chunkBytes = dataBytes + 12;
  band.adler = adler;
  band.filteredBytes = filteredBytes;
  return true;
}

// The bands' shared state: which band starts next, which is appended next.
struct Job {
  Job(const Source& s, HostGrowingBlock& o) : source(s), out(o) {}
  const Source& source;
  HostGrowingBlock& out;
  std::unique_ptr<Band[]> bands;
  std::size_t window = 0;
  std::mutex lock;
  std::condition_variable moved;
  std::size_t next = 0, appended = 0;
  std::uint32_t adler = 1;
  bool failed = false;
  const char* failure = nullptr;
};

void Fail(Job& job, const char* why) {
  if (!job.failed) job.failure = why;
  job.failed = true;
  job.moved.notify_all();
}

// Appends every finished band whose turn has come. Called with the lock held.
void AppendReady(Job& job) {
  while (!job.failed && job.appended < job.source.bands && job.bands[job.appended].ready) {
    Band& band = job.bands[job.appended];
    if (!HostBlockAppend(job.out, band.chunk.bytes, band.chunkBytes)) return Fail(job, kOutOfMemory);
    job.adler = static_cast<std::uint32_t>(
        adler32_combine(job.adler, band.adler, static_cast<z_off_t>(band.filteredBytes)));
    band.chunk.Release();
    ++job.appended;
  }
  job.moved.notify_all();
}

void RunBands(Job& job, Worker& worker) {
  for (;;) {
    std::size_t b = 0;
    {
      std::unique_lock<std::mutex> hold(job.lock);
      job.moved.wait(hold, [&] {
        return job.failed || job.next >= job.source.bands || job.next < job.appended + job.window;
      });
      if (job.failed || job.next >= job.source.bands) return;
      b = job.next++;
    }
    Band band;
    const bool done = CompressBand(worker, job.source, b, band);
    const std::lock_guard<std::mutex> hold(job.lock);
    // A band that does not fit its bound cannot happen with a sound zlib;
    // the only other failure is an allocation.
    if (!done) return Fail(job, band.chunk.bytes != nullptr ? "the PNG encoder failed" : kOutOfMemory);
    band.ready = true;
    job.bands[b] = std::move(band);
    AppendReady(job);
  }
}

// Runs the bands on one thread a worker, the calling one included. A helper
// that cannot be started leaves its share to the others.
void CompressAll(Job& job, Worker* workers, unsigned count) {
  std::thread helpers[kMostThreads];
  unsigned started = 0;
  for (; started + 1 < count; ++started) {
    try {
      helpers[started] = std::thread(RunBands, std::ref(job), std::ref(workers[started + 1]));
    } catch (...) {
      break;
    }
  }
  RunBands(job, workers[0]);
  for (unsigned h = 0; h < started; ++h) helpers[h].join();
}

bool AppendChunk(HostGrowingBlock& out, const char* type, const std::uint8_t* data, std::uint32_t length) {
  std::uint8_t head[8];
  PutBig32(head, length);
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, head + 4, 4));
  // (zlib takes a null block as a request for the initial value.)
  if (length > 0) crc = static_cast<std::uint32_t>(crc32_z(crc, data, length));
  std::uint8_t tail[4];
  PutBig32(tail, crc);
  return HostBlockAppend(out, head, 8) && HostBlockAppend(out, data, length) && HostBlockAppend(out, tail, 4);
}

bool AppendHeader(HostGrowingBlock& out, const Source& source) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint8_t ihdr[13];
  PutBig32(ihdr, static_cast<std::uint32_t>(source.width));
  PutBig32(ihdr + 4, static_cast<std::uint32_t>(source.height));
  ihdr[8] = 8;                             // bits a sample
  ihdr[9] = source.channels == 4 ? 6 : 2;  // RGBA : RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;      // deflate, adaptive filters, no interlacing
  return HostBlockAppend(out, kSignature, sizeof kSignature) && AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
}

std::size_t BandRows(const Source& source, const PngWriteOptions& options) {
  if (options.bandRows > 0) return options.bandRows;
  return std::max<std::size_t>(1, kBandBytes / (source.rowBytes + 1));
}

std::string Encode(const std::string& path, const Source& source, unsigned threads) {
  HostGrowingBlock out;
  if (!AppendHeader(out, source)) return kOutOfMemory;
  Job job(source, out);
  job.bands.reset(new (std::nothrow) Band[source.bands]);
  threads = static_cast<unsigned>(std::min<std::size_t>({threads, source.bands, kMostThreads}));
  std::unique_ptr<Worker[]> workers(new (std::nothrow) Worker[threads]);
  if (!job.bands || !workers) return kOutOfMemory;
  // The workers' compressors and rows are made here, so that the helpers
  // allocate nothing but their chunks; with memory for fewer workers, fewer
  // threads run.
  unsigned ready = 0;
  while (ready < threads && PrepareWorker(workers[ready], source)) ++ready;
  if (ready == 0) return kOutOfMemory;
  job.window = std::size_t{ready} * kBandsAheadPerThread;
  CompressAll(job, workers.get(), ready);
  if (job.failed) return job.failure;
  std::uint8_t adler[4];
  PutBig32(adler, job.adler);
  if (!AppendChunk(out, "IDAT", adler, 4) || !AppendChunk(out, "IEND", nullptr, 0)) return kOutOfMemory;
  if (!Sys_ReplaceFileWithBytes(path.c_str(), out.bytes, out.size)) return "cannot write " + path;
  return {};
}

}  // namespace

std::string WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height,
                         int channels, std::ptrdiff_t stride) {
  return WritePngFile(path, pixels, width, height, channels, stride, PngWriteOptions{});
}

std::string WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height,
                         int channels, std::ptrdiff_t stride, const PngWriteOptions& options) {
  if (pixels == nullptr || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
    return "no image to write";
  }
  const std::size_t sourcePixel = options.alphaFirst ? 4 : static_cast<std::size_t>(channels);
  // A row of a 31-bit width in at most 4 bytes a pixel fits any 64-bit size,
  // and so does a band's deflate bound.
  if (stride < 0 || static_cast<std::size_t>(stride) < static_cast<std::size_t>(width) * sourcePixel) {
    return "the rows overlap";
  }
  Source source{pixels,
                stride,
                static_cast<std::size_t>(width),
                static_cast<std::size_t>(height),
                channels,
                options.alphaFirst,
                static_cast<std::size_t>(width) * channels,
                0,
                0};
  source.bandRows = BandRows(source, options);
  // A band's chunk, at worst a little larger than its filtered bytes, must
  // keep within a PNG chunk's 31-bit length (and zlib's 32-bit counts).
  const std::size_t bandLimit = (std::size_t{1} << 30) / (source.rowBytes + 1);
  if (bandLimit == 0) return "the rows are too long for the PNG encoder";
  source.bandRows = std::min(source.bandRows, bandLimit);
  source.bands = (source.height + source.bandRows - 1) / source.bandRows;
  const unsigned threads =
      options.threads > 0 ? options.threads : static_cast<unsigned>(Sys_UsableCpuCount());
  try {
    std::string failure = Encode(path, source, threads);
    // Each thread's bands in flight take memory; one thread needs least.
    if (failure == kOutOfMemory && threads > 1) failure = Encode(path, source, 1);
    return failure;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}
