// Parses a large OBJ file ahead of its reader on helper threads.
//
// The file is cut into chunks that end where a line ends: after a line feed,
// or, in a longer run without one, after a whole number of 1024-byte line
// pieces, so every chunk starts where OBJLineScanner would start a line.
// The helpers take turns reading the next chunk (that fixes where the one
// after it starts) and then cut and parse their chunk's lines
// (OBJLineParser.h) side by side. The reader takes the chunks in file order
// and does everything that depends on order itself, so the model it builds
// is the one that reading line by line builds.
//
// With no helpers the reader cuts and parses each chunk itself when it asks
// for it, in one slot: the same chunks, lines and out-of-memory marks, with
// no thread to start or wake.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "obj/read/OBJLineParser.h"

namespace WavefrontOBJ {

// What OBJParsedChunk::counts counts: vector lines, and face lines whose
// corners all parse (the faces a read stores, unless an index is wrong).
enum OBJChunkCount { kOBJPositionCount, kOBJNormalCount, kOBJTextureCount, kOBJFaceCount };

// About how many faces the file holds, from the face lines in a few dozen
// small samples spread over it; 0 for an empty or unreadable file.
std::uint64_t OBJEstimateFaces(int fd, std::uint64_t fileSize);

struct OBJParsedChunk {
  std::unique_ptr<char[]> text;  // the chunk's bytes, lines lower-cased in place
  std::vector<OBJParsedLine> lines;
  std::vector<OBJParsedCorner> corners;
  std::uint64_t sequence = 0;
  std::uint64_t offset = 0;    // where the chunk starts in the file
  std::size_t bytes = 0;       // its length
  std::size_t counts[4] = {};  // vector and face lines among `lines`
  bool last = false;           // nothing follows this chunk
  bool failed = false;         // reading the file failed here; lines stop before
  bool outOfMemory = false;    // parsing ran out of memory after these lines
};

class OBJChunkPipeline {
 public:
  // Reads fd (kept open by the caller) from its start with `helpers` threads,
  // holding at most `slots` chunks of chunkSize bytes (a multiple of 1024)
  // at a time; with 0 helpers, on the calling thread, one chunk at a time.
  OBJChunkPipeline(int fd, unsigned helpers, std::size_t chunkSize, std::size_t slots, bool roundToNearest);
  // Stops the helpers, wherever they are, and waits for them.
  ~OBJChunkPipeline();
  // The same, the chunks kept until the destructor. Called again, does
  // nothing.
  void StopHelpers();
  OBJChunkPipeline(const OBJChunkPipeline&) = delete;
  OBJChunkPipeline& operator=(const OBJChunkPipeline&) = delete;

  // False when no helper thread could be started: Next then gives nothing.
  bool Started() const { return onCaller_ || !helpers_.empty(); }
  // The next chunk in file order, valid until the next call; null after the
  // last one.
  const OBJParsedChunk* Next();
  // Reading failed (the last chunk says where).
  bool Failed() const { return failed_; }

 private:
  enum class SlotState { Free, Filling, Ready };
  struct Slot {
    OBJParsedChunk chunk;
    SlotState state = SlotState::Free;
  };

  // A helper's loop: claim a free slot and the turn to read, cut the next
  // chunk, pass the turn on, parse the chunk, publish it.
  void Work();
  // Waits, holding lock, for a free slot while no other helper is cutting;
  // claims it and the turn to read. Null when reading is over.
  Slot* ClaimSlot(std::unique_lock<std::mutex>& lock);
  // Reads the chunk at offset into slot and cuts it after its last whole
  // line; returns the bytes the chunk keeps. Called without the lock.
  std::size_t CutChunk(Slot& slot, std::uint64_t offset);
  // With the lock held: the next chunk starts at nextOffset; wakes the helper
  // whose turn it is, or all of them after the last chunk.
  void PassTheTurn(const Slot& slot, std::uint64_t nextOffset);
  // Reads the chunk at offset into slot; returns the bytes read and sets
  // atEnd when the file ends within them, failed on a read error.
  std::size_t Read(Slot& slot, std::uint64_t offset, bool& atEnd, bool& failed);
  // Parses the cut bytes; running out of memory marks the chunk instead.
  void Parse(Slot& slot, std::size_t cut);
  static void ParseLines(OBJParsedChunk& chunk, std::size_t cut, bool roundToNearest);
  // Next without helpers: cuts and parses the following chunk here.
  const OBJParsedChunk* NextOnCaller();

  int fd_;
  bool onCaller_;  // no helpers: chunks are cut and parsed by Next
  std::size_t chunkSize_;
  bool roundToNearest_;
  std::vector<Slot> slots_;

  std::mutex mutex_;
  // Waking a thread costs much on a busy machine: each side is woken only
  // when it waits.
  std::condition_variable chunkReady_;  // the reader waits here
  std::condition_variable helperWake_;  // helpers wait here
  bool readerWaiting_ = false;
  unsigned helpersWaiting_ = 0;
  bool stopping_ = false;
  bool cutting_ = false;  // a helper is reading the next chunk
  bool allCut_ = false;   // the chunk with the file's end is taken
  std::uint64_t nextOffset_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::uint64_t wantedSequence_ = 0;
  Slot* handedOut_ = nullptr;
  bool ended_ = false;
  bool failed_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace WavefrontOBJ
