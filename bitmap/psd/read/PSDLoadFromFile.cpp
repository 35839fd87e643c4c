// LoadFromFile: a whole file in one block of the counting allocator; and the
// whole-file readers' open file, of which they read only what they look at.
// A large part is read in pieces on several threads: copying it out of the
// system's cache, and giving the block its pages, take most of a large read.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/read/PSDReadBands.h"
#include "bitmap/psd/read/PSDReadBlock.h"
#include "system/SysFile.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"
#include "system/SysRetryIO.h"

namespace {

constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;

struct ParallelRead {
  int descriptor;
  char* block;
  std::int64_t from;
  std::int64_t to;
  std::atomic<bool> short_{false};
};

// Pieces [first, last) of the range: each read whole at its place, or the
// read is short.
void ReadPieces(void* context, std::int64_t first, std::int64_t last) {
  ParallelRead& read = *static_cast<ParallelRead*>(context);
  std::int64_t at = read.from + first * kPieceBytes;
  const std::int64_t end = std::min(read.to, read.from + last * kPieceBytes);
  while (at < end && !read.short_.load(std::memory_order_relaxed)) {
    const ssize_t n = SysReadAt(read.descriptor, read.block + at, static_cast<std::size_t>(end - at),
                                static_cast<std::uint64_t>(at));
    if (n <= 0) {
      read.short_ = true;
      return;
    }
    at += n;
  }
}

// Bytes [from, to) of the file into the same place of the block; false when
// the file ends before to (it shrank since its size was taken).
bool ReadRange(int descriptor, char* block, std::int64_t from, std::int64_t to) {
  if (to <= from) return true;
  ParallelRead read{descriptor, block, from, to};
  PSDRunReadBands((to - from + kPieceBytes - 1) / kPieceBytes, kPieceBytes, ReadPieces, &read);
  return !read.short_;
}

std::uint32_t Big32(const char* at) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(at);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Reads the header and the section lengths one after the other, as each
// places the next, and the merged image data's compression field. False
// when the file ends early; located false (everything read) for a file whose
// lengths do not fit it, which the reader refuses from its whole bytes.
bool ReadHead(int descriptor, char* block, std::int64_t length, PSDFileHead& head, bool& located) {
  located = false;
  head.read = 0;
  const auto readTo = [&](std::int64_t to) {
    if (to <= head.read) return true;
    if (!ReadRange(descriptor, block, head.read, to)) return false;
    head.read = to;
    return true;
  };
  std::int64_t at = kPSDHeaderSize;  // the colour-mode data length
  for (int section = 0; section < 3; ++section) {
    if (at + 4 > length) return readTo(length);
    if (!readTo(at + 4)) return false;
    if (section == 2) head.layersAt = at;
    at += 4 + std::int64_t{Big32(block + at)};
  }
  head.imageAt = at;
  if (head.imageAt > length) return readTo(length);
  located = true;
  head.imageRead = std::min(head.imageAt + 2, length);
  return ReadRange(descriptor, block, head.imageAt, head.imageRead);
}

// The file in a block of its size, read by read; null when the file cannot
// be opened, is empty, has no block, or ends before its size.
template <typename Read>
char* LoadThrough(const char* path, int* size, Read read) {
  if (size != nullptr) *size = 0;
  if (path == nullptr) return nullptr;
  // The file layer opens regular files of at most 2147483647 bytes only.
  void* file = Sys_FileOpen(path, false);
  if (file == nullptr) return nullptr;
  const int length = Sys_FileGetSize(file);
  char* block = nullptr;
  if (length > 0) block = static_cast<char*>(MY_MEM_MALLOC(length, "LoadFromFile"));
  // A file that shrank since its size was taken gives no block: every
  // block handed out holds the whole file, so its allocated size is the
  // file's (LoadPSD relies on that for a caller's block).
  if (block != nullptr && !read(static_cast<FileSpec*>(file)->accessRef, block, length)) {
    Sys_BreakToDebugger();
    MY_MEM_FREE(block);
    block = nullptr;
  }
  Sys_FileClose(file, false);
  if (block != nullptr && size != nullptr) *size = length;
  return block;
}

}  // namespace

char* LoadFromFile(const char* path, int* size) {
  return LoadThrough(path, size, [](int descriptor, char* block, int length) {
    return ReadRange(descriptor, block, 0, length);
  });
}

PSDOpenFile::~PSDOpenFile() {
  MY_MEM_FREE(block);
  if (file != nullptr) Sys_FileClose(file, false);
}

int PSDOpenFile::Descriptor() const { return static_cast<FileSpec*>(file)->accessRef; }

bool PSDOpenFileHead(const char* path, PSDOpenFile& open, PSDFileHead& head, bool& located) {
  located = false;
  if (path == nullptr) return false;
  open.file = Sys_FileOpen(path, false);
  if (open.file == nullptr) return false;
  open.size = Sys_FileGetSize(open.file);
  if (open.size > 0) open.block = static_cast<char*>(MY_MEM_MALLOC(open.size, "LoadFromFile"));
  if (open.block == nullptr) return false;
  if (ReadHead(open.Descriptor(), open.block, open.size, head, located)) return true;
  Sys_BreakToDebugger();  // the file shrank since its size was taken
  return false;
}

bool PSDReadFileRange(const PSDOpenFile& open, std::int64_t from, std::int64_t to) {
  if (ReadRange(open.Descriptor(), open.block, from, to)) return true;
  Sys_BreakToDebugger();
  return false;
}
