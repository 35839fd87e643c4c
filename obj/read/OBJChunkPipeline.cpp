#include "obj/read/OBJChunkPipeline.h"

#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <new>
#include <system_error>

#include "obj/read/OBJLineScanner.h"
#include "obj/read/OBJNumberScan.h"
#include "obj/read/OBJReadSupport.h"
#include "system/SysRetryIO.h"

namespace WavefrontOBJ {

namespace {

constexpr int kSamples = 32;
// What a chunk's lists are sized for up front: lines of 16 bytes, corners
// of 4 ("12 "), fewer than most files have. A chunk that holds more grows
// them.
constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kBytesPerCorner = 4;
constexpr std::size_t kSampleBytes = 4096;

// Face lines that parse, per byte, in the whole lines of the sample at
// offset; negative when the sample holds no whole line.
double FaceDensityAt(int fd, std::uint64_t offset, char* buffer, std::vector<OBJParsedCorner>& corners) {
  const ssize_t got = SysReadAt(fd, buffer, kSampleBytes, offset);
  if (got <= 0) return -1.0;
  char* pos = buffer;
  char* const end = buffer + got;
  if (offset > 0) {
    // Lines start after the first line feed.
    auto* feed = static_cast<char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(got)));
    if (feed == nullptr) return -1.0;
    pos = feed + 1;
  }
  char* const start = pos;
  char* line = nullptr;
  std::size_t length = 0;
  std::uint64_t faces = 0;
  OBJParsedLine parsed{};
  while (OBJCutLine(pos, end, false, line, length)) {
    corners.clear();
    OBJParseLine(line, length, true, parsed, corners);
    if (parsed.kind == OBJLineKind::Face && parsed.cornerCount > 0 && !parsed.cornerFailed) ++faces;
  }
  if (pos == start) return -1.0;
  return static_cast<double>(faces) / static_cast<double>(pos - start);
}

}  // namespace

std::uint64_t OBJEstimateFaces(int fd, std::uint64_t fileSize) {
  if (fileSize == 0) return 0;
  std::unique_ptr<char[]> buffer(new char[kSampleBytes]);
  std::vector<OBJParsedCorner> corners;
  // Where a sample holds no whole line, its neighbours speak for it. A small
  // file takes fewer samples: more would only read the same bytes again.
  const auto samples =
      static_cast<int>(std::min<std::uint64_t>(kSamples, (fileSize + kSampleBytes - 1) / kSampleBytes));
  double sum = 0.0;
  int counted = 0;
  for (int i = 0; i < samples; ++i) {
    const double density =
        FaceDensityAt(fd, fileSize * static_cast<std::uint64_t>(i) / static_cast<std::uint64_t>(samples),
                      buffer.get(), corners);
    if (density < 0) continue;
    sum += density;
    ++counted;
  }
  if (counted == 0) return 0;
  return static_cast<std::uint64_t>(sum / counted * static_cast<double>(fileSize));
}

OBJChunkPipeline::OBJChunkPipeline(int fd, unsigned helpers, std::size_t chunkSize, std::size_t slots,
                                   bool roundToNearest)
    : fd_(fd),
      onCaller_(helpers == 0),
      chunkSize_(chunkSize),
      roundToNearest_(roundToNearest),
      // On the calling thread a chunk is done with before the next is cut.
      slots_(helpers == 0 ? 1 : slots) {
  for (Slot& slot : slots_) {
    // Zeroed, so that its pages are in place before the helpers start: a
    // first touch while other threads take pages by the thousand waits for
    // them (OBJBlockPreparer.h).
    slot.chunk.text.reset(new char[chunkSize_]());
    // Room for the lines of a typical chunk, taken here for the same reason:
    // growing a large list maps memory, which stalls the page faults of
    // every other thread of the process.
    slot.chunk.lines.reserve(chunkSize_ / kBytesPerLine);
    slot.chunk.corners.reserve(chunkSize_ / kBytesPerCorner);
  }
  const int rounding = std::fegetround();
  helpers_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this, rounding] {
        // Scanning must behave as on the reading thread: the same rounding,
        // and the "C" locale for what goes to sscanf.
        std::fesetround(rounding);
        const OBJScopedCLocale cLocale;
        Work();
      });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      // Out of memory: the read fails, and no helper outlives the pipeline.
      StopHelpers();
      throw;
    }
  }
  // Without a helper nothing is ever read; the caller reads another way.
  if (helpers_.empty() && !onCaller_) ended_ = true;
}

void OBJChunkPipeline::StopHelpers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  helperWake_.notify_all();
  for (std::thread& helper : helpers_) {
    if (helper.joinable()) helper.join();
  }
}

OBJChunkPipeline::~OBJChunkPipeline() { StopHelpers(); }

const OBJParsedChunk* OBJChunkPipeline::NextOnCaller() {
  if (handedOut_ != nullptr) {
    if (handedOut_->chunk.last) ended_ = true;
    handedOut_ = nullptr;
  }
  if (ended_) return nullptr;
  Slot& slot = slots_.front();
  // The reading thread already scans with its own rounding and the "C"
  // locale; the chunk is cut and parsed as a helper would.
  slot.chunk.sequence = nextSequence_++;
  const std::size_t cut = CutChunk(slot, nextOffset_);
  nextOffset_ += cut;
  Parse(slot, slot.chunk.failed ? 0 : cut);
  if (slot.chunk.failed) failed_ = true;
  handedOut_ = &slot;
  return &slot.chunk;
}

const OBJParsedChunk* OBJChunkPipeline::Next() {
  if (onCaller_) return NextOnCaller();
  std::unique_lock<std::mutex> lock(mutex_);
  if (handedOut_ != nullptr) {
    const bool last = handedOut_->chunk.last;
    handedOut_->state = SlotState::Free;
    handedOut_ = nullptr;
    if (helpersWaiting_ > 0) helperWake_.notify_one();
    if (last) ended_ = true;
  }
  if (ended_) return nullptr;
  for (;;) {
    for (Slot& slot : slots_) {
      if (slot.state == SlotState::Ready && slot.chunk.sequence == wantedSequence_) {
        ++wantedSequence_;
        handedOut_ = &slot;
        if (slot.chunk.failed) failed_ = true;
        return &slot.chunk;
      }
    }
    readerWaiting_ = true;
    chunkReady_.wait(lock);
    readerWaiting_ = false;
  }
}

void OBJChunkPipeline::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot* slot = ClaimSlot(lock);
    if (slot == nullptr) return;
    const std::uint64_t offset = nextOffset_;
    lock.unlock();

    const std::size_t cut = CutChunk(*slot, offset);

    lock.lock();
    PassTheTurn(*slot, offset + cut);
    lock.unlock();

    Parse(*slot, slot->chunk.failed ? 0 : cut);

    lock.lock();
    slot->state = SlotState::Ready;
    if (readerWaiting_) chunkReady_.notify_one();
  }
}

OBJChunkPipeline::Slot* OBJChunkPipeline::ClaimSlot(std::unique_lock<std::mutex>& lock) {
  Slot* slot = nullptr;
  ++helpersWaiting_;
  helperWake_.wait(lock, [&] {
    if (stopping_ || allCut_) return true;
    if (cutting_) return false;
    for (Slot& s : slots_) {
      if (s.state == SlotState::Free) {
        slot = &s;
        return true;
      }
    }
    return false;
  });
  --helpersWaiting_;
  if (stopping_ || allCut_) return nullptr;
  // This helper's turn to read: it alone knows where the next chunk starts.
  slot->state = SlotState::Filling;
  slot->chunk.sequence = nextSequence_++;
  cutting_ = true;
  return slot;
}

std::size_t OBJChunkPipeline::CutChunk(Slot& slot, std::uint64_t offset) {
  bool atEnd = false, failed = false;
  const std::size_t size = Read(slot, offset, atEnd, failed);
  std::size_t cut = size;
  if (!atEnd && !failed) {
    // After the last line feed; in a run without one, after whole pieces.
    const void* feed = memrchr(slot.chunk.text.get(), '\n', size);
    cut = feed != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(feed) - slot.chunk.text.get()) + 1
              : size - size % kOBJMaxLineLength;
  }
  slot.chunk.last = atEnd || failed;
  slot.chunk.failed = failed;
  slot.chunk.offset = offset;
  slot.chunk.bytes = failed ? 0 : cut;
  return cut;
}

void OBJChunkPipeline::PassTheTurn(const Slot& slot, std::uint64_t nextOffset) {
  nextOffset_ = nextOffset;
  cutting_ = false;
  if (slot.chunk.last) {
    allCut_ = true;
    helperWake_.notify_all();  // nothing is left to read
  } else if (helpersWaiting_ > 0) {
    helperWake_.notify_one();  // the next turn to read
  }
}

std::size_t OBJChunkPipeline::Read(Slot& slot, std::uint64_t offset, bool& atEnd, bool& failed) {
  char* buffer = slot.chunk.text.get();
  std::size_t size = 0;
  while (size < chunkSize_) {
    const ssize_t got = SysReadAt(fd_, buffer + size, chunkSize_ - size, offset + size);
    if (got > 0) {
      size += static_cast<std::size_t>(got);
    } else {
      (got == 0 ? atEnd : failed) = true;
      break;
    }
  }
  return size;
}

void OBJChunkPipeline::Parse(Slot& slot, std::size_t cut) {
  OBJParsedChunk& chunk = slot.chunk;
  chunk.lines.clear();
  chunk.corners.clear();
  chunk.outOfMemory = false;
  for (std::size_t& count : chunk.counts) count = 0;
  try {
    ParseLines(chunk, cut, roundToNearest_);
  } catch (const std::bad_alloc&) {
    // The reader meets the shortage when it reaches these lines.
    chunk.outOfMemory = true;
  }
}

void OBJChunkPipeline::ParseLines(OBJParsedChunk& chunk, std::size_t cut, bool roundToNearest) {
  char* pos = chunk.text.get();
  char* end = pos + cut;
  char* line = nullptr;
  std::size_t length = 0;
  while (OBJCutLine(pos, end, true, line, length)) {
    chunk.lines.emplace_back();
    OBJParseLine(line, length, roundToNearest, chunk.lines.back(), chunk.corners);
    switch (chunk.lines.back().kind) {
      case OBJLineKind::Position:
        ++chunk.counts[kOBJPositionCount];
        break;
      case OBJLineKind::Normal:
        ++chunk.counts[kOBJNormalCount];
        break;
      case OBJLineKind::Texture:
        ++chunk.counts[kOBJTextureCount];
        break;
      case OBJLineKind::Face:
        if (chunk.lines.back().cornerCount > 0 && !chunk.lines.back().cornerFailed) {
          ++chunk.counts[kOBJFaceCount];
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace WavefrontOBJ
