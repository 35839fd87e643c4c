// LoadFromFile: a whole file in one block of the counting allocator. A large
// file is read in pieces on several threads: copying it out of the system's
// cache, and giving the block its pages, take most of a large read.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "bitmap/BitMapBands.h"
#include "bitmap/psd/PSDFile.h"
#include "system/SysFile.h"
#include "system/SysHooks.h"
#include "system/SysMemory.h"

namespace {

constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;

struct ParallelRead {
  int descriptor;
  char* block;
  std::int64_t length;
  std::atomic<bool> short_{false};
};

// Pieces [first, last): each read whole at its place, or the read is short.
void ReadPieces(void* context, std::int64_t first, std::int64_t last) {
  ParallelRead& read = *static_cast<ParallelRead*>(context);
  std::int64_t at = first * kPieceBytes;
  const std::int64_t end = last * kPieceBytes < read.length ? last * kPieceBytes : read.length;
  while (at < end && !read.short_.load(std::memory_order_relaxed)) {
    const ssize_t n = pread(read.descriptor, read.block + at, static_cast<std::size_t>(end - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read.short_ = true;
      return;
    }
    at += n;
  }
}

// The bytes read, as Sys_FileRead counts them: length, or less for a file
// that shrank since its size was taken.
int ReadWhole(void* file, char* block, int length) {
  const int descriptor = static_cast<FileSpec*>(file)->accessRef;
  ParallelRead read{descriptor, block, length};
  ABitMap_RunRowBands((length + kPieceBytes - 1) / kPieceBytes, kPieceBytes, ReadPieces, &read);
  return read.short_ ? 0 : length;
}

}  // namespace

char* LoadFromFile(const char* path, int* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr) return nullptr;
  // The file layer opens regular files of at most 2147483647 bytes only.
  void* file = Sys_FileOpen(path, false);
  if (file == nullptr) return nullptr;
  const int length = Sys_FileGetSize(file);
  char* block = nullptr;
  if (length > 0) block = static_cast<char*>(MY_MEM_MALLOC(length, "LoadFromFile"));
  int read = 0;
  if (block != nullptr) {
    read = ReadWhole(file, block, length);
    // A file that shrank since its size was taken gives no block: every
    // block handed out holds the whole file, so its allocated size is the
    // file's (LoadPSD relies on that for a caller's block).
    if (read != length) {
      Sys_BreakToDebugger();
      MY_MEM_FREE(block);
      block = nullptr;
    }
  }
  Sys_FileClose(file, false);
  if (block != nullptr && size != nullptr) *size = read;
  return block;
}
