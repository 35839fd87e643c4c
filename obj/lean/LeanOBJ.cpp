#include "obj/lean/LeanOBJ.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "obj/OBJShortDecimal.h"
#include "obj/lean/LeanAbsoluteIndices.h"
#include "obj/write/OBJNumberText.h"
#include "system/SysMemory.h"
#include "system/SysOpenRegularFile.h"
#include "system/SysReplaceFile.h"
#include "system/SysRetryIO.h"

LeanLines inOBJ;
// An exported global that a second copy of the library shares: nothing to
// destroy (obj/lean/LeanOBJ.h).
static_assert(std::is_trivially_destructible_v<LeanLines>);

std::size_t LeanLines::size() const {
  return static_cast<std::size_t>(std::count(bytes, bytes + used, '\n'));
}

std::vector<std::string> LeanLines::lines() const {
  std::vector<std::string> copies;
  for (std::size_t at = 0; at < used;) {
    const std::size_t feed = text().find('\n', at);
    copies.emplace_back(bytes + at, feed - at);
    at = feed + 1;
  }
  return copies;
}

void LeanLines::clear() {
  std::free(bytes);
  bytes = nullptr;
  used = capacity = 0;
}

namespace {

constexpr std::string_view kResizedComment = "# Resized by Vintrel plugin for Kalvor";
constexpr std::string_view kSwappedComment = "# written by Marrowgate plugin for Kalvor";
constexpr int kReadChunk = 1024 * 1024;

using WavefrontOBJ::OBJIsBlank;
using WavefrontOBJ::OBJIsDigit;

bool IsVertexLine(std::string_view line) { return line.size() >= 2 && line[0] == 'v' && line[1] == ' '; }

struct ReadSource {
  ~ReadSource() {
    if (descriptor >= 0) close(descriptor);
    MY_MEM_FREE(chunk);
  }
  int descriptor = -1;
  char* chunk = nullptr;
};

// Opens path for reading when it names a regular file: a device or a pipe
// could feed lines without end. size is the file's size at the open.
bool OpenSource(const char* path, ReadSource& in, std::size_t& size) {
  std::uint64_t bytes = 0;
  in.descriptor = SysOpenRegularFile(path, /*write=*/false, &bytes);
  size = static_cast<std::size_t>(bytes);
  return in.descriptor >= 0;
}

// The chunk a file is read through: its size (and one byte, so the first
// read meets its end) when that is smaller than the usual chunk. A file that
// grows while it is read takes more reads.
std::size_t ChunkFor(std::size_t fileSize) { return std::clamp<std::size_t>(fileSize + 1, 4096, kReadChunk); }

// Calls onLine for every line of the file at path, without its line feed. A
// last line without a line feed counts; an empty tail after the last line feed
// does not. False when the file cannot be opened or a read fails.
template <typename OnLine>
bool ForEachLine(const char* path, OnLine&& onLine) {
  ReadSource in;
  std::size_t size = 0;
  if (!OpenSource(path, in, size)) return false;
  const std::size_t chunkSize = ChunkFor(size);
  in.chunk = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(chunkSize), "lean read"));
  if (in.chunk == nullptr) return false;

  std::string carry;  // the start of a line that crosses a chunk boundary
  for (;;) {
    const ssize_t got = SysRead(in.descriptor, in.chunk, chunkSize);
    if (got < 0) return false;
    if (got == 0) break;
    const char* p = in.chunk;
    const char* end = in.chunk + got;
    while (const char* feed =
               static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
      if (carry.empty()) {
        onLine(std::string_view(p, static_cast<std::size_t>(feed - p)));
      } else {
        carry.append(p, feed);
        onLine(std::string_view(carry));
        carry.clear();
      }
      p = feed + 1;
    }
    carry.append(p, end);
  }
  if (!carry.empty()) onLine(std::string_view(carry));
  return true;
}

// One number of a vertex line: blanks, then a decimal number as the "C"
// locale writes it (a leading '+' allowed). A value too small for a float
// reads as zero of its sign; one too large for it is unreadable, since no
// float can stand for it.
bool ScanFloat(const char*& p, const char* end, float& value) {
  while (p < end && OBJIsBlank(*p)) ++p;
  const char* start = p;
  if (end - start >= 2 && *start == '+' && (OBJIsDigit(start[1]) || start[1] == '.')) ++start;
  // The short form first, unless an exponent follows it.
  const char* after = WavefrontOBJ::OBJScanShortDecimal(start, end, value);
  if (after != nullptr && (after == end || (*after != 'e' && *after != 'E'))) {
    p = after;
    return true;
  }
  auto [next, error] = std::from_chars(start, end, value);
  if (error == std::errc::result_out_of_range) {
    double wide = 0;
    const auto [wideNext, wideError] = std::from_chars(start, end, wide);
    if (wideError != std::errc() || std::fabs(wide) >= 1) return false;
    value = static_cast<float>(wide);
    next = wideNext;
    error = std::errc();
  }
  if (error != std::errc()) return false;
  p = next;
  return true;
}

// Room for a rewritten vertex line: "v", three numbers and the line feed.
constexpr std::size_t kVertexLineRoom = 1 + 3 * (1 + WavefrontOBJ::kCoordinateRoom) + 1;

// A file's text is touched once, front to back, right after allocation: in
// large pages that costs a few hundred page faults instead of one per 4 KiB.
// Only advice: where the system has no large pages nothing changes.
void AdviseLargePages(char* block, std::size_t size) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} * 1024 * 1024;
  if (size < 4 * kLargePage) return;
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  // Offsets into the block, so that the addresses stay derived from it.
  const std::uintptr_t from = ((base + kLargePage - 1) & ~(kLargePage - 1)) - base;
  const std::uintptr_t to = ((base + size) & ~(kLargePage - 1)) - base;
  if (to > from) (void)madvise(block + from, to - from, MADV_HUGEPAGE);
}

// Makes room for count more bytes at the end of lines. Growing by half again
// keeps the copies few; a large block grows in place where the system can.
bool Reserve(LeanLines& lines, std::size_t count) {
  if (lines.capacity - lines.used >= count) return true;
  const std::size_t wanted = std::max(lines.capacity + lines.capacity / 2, lines.used + count);
  char* grown = static_cast<char*>(std::realloc(lines.bytes, wanted));
  if (grown == nullptr) return false;
  lines.bytes = grown;
  lines.capacity = wanted;
  AdviseLargePages(grown, wanted);
  return true;
}

// Appends bytes that the caller made room for.
void Append(LeanLines& lines, const char* from, std::size_t count) {
  std::memcpy(lines.bytes + lines.used, from, count);
  lines.used += count;
}

// Appends the vertex line with its three numbers scaled (six significant
// digits, trailing zeros and point dropped), or the line unchanged when it
// does not start with three readable numbers: there is nothing sound to put
// in place of a missing one. Then the line feed.
bool AppendVertexLine(LeanLines& lines, std::string_view line, float scale) {
  if (!Reserve(lines, std::max(line.size() + 1, kVertexLineRoom))) return false;
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  float xyz[3];
  for (float& value : xyz) {
    if (!ScanFloat(p, end, value)) {
      Append(lines, line.data(), line.size());
      Append(lines, "\n", 1);
      return true;
    }
  }
  char* out = lines.bytes + lines.used;
  *out++ = 'v';
  for (const float value : xyz) {
    *out++ = ' ';
    out = WavefrontOBJ::PutShortCoordinate(out, scale > 0 ? value * scale : value);
  }
  *out++ = '\n';
  lines.used = static_cast<std::size_t>(out - lines.bytes);
  return true;
}

// Appends the lines of [p, end) with a line feed after each, rewriting the
// vertex lines. Every line but the last ends with its line feed. Runs of other
// lines are copied as they stand, in one piece each.
bool AppendLines(LeanLines& lines, const char* p, const char* end, float scale) {
  const char* run = p;
  const auto copyRun = [&](const char* upTo) {
    const std::size_t count = static_cast<std::size_t>(upTo - run);
    if (count == 0) return true;
    const bool fed = upTo[-1] == '\n';
    if (!Reserve(lines, count + !fed)) return false;
    Append(lines, run, count);
    if (!fed) Append(lines, "\n", 1);
    return true;
  };
  while (p < end) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* lineEnd = feed == nullptr ? end : feed;
    const char* next = feed == nullptr ? end : feed + 1;
    const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
    if (IsVertexLine(line)) {
      if (!copyRun(p) || !AppendVertexLine(lines, line, scale)) return false;
      run = next;
    }
    p = next;
  }
  return copyRun(end);
}

// Reads the file at path into lines behind the comment line. The file goes
// through a chunk buffer; a line that crosses the chunk's end moves to its
// start for the next read, and the buffer grows for a line longer than itself.
bool ReadRescaled(const char* path, float scale, LeanLines& lines) {
  ReadSource in;
  std::size_t size = 0;
  if (!OpenSource(path, in, size)) return false;
  std::size_t chunkSize = ChunkFor(size);
  in.chunk = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(chunkSize), "lean read"));
  if (in.chunk == nullptr) return false;
  // Room for the whole file at once in the common case: rescaled numbers are
  // about as long as the ones read.
  if (!Reserve(lines, kResizedComment.size() + 1 + size + size / 16 + 4096)) return false;
  Append(lines, kResizedComment.data(), kResizedComment.size());
  Append(lines, "\n", 1);

  std::size_t held = 0;  // the start of a line that crosses the chunk's end
  for (;;) {
    if (held == chunkSize) {
      if (chunkSize > static_cast<std::size_t>(INT_MAX) / 2) return false;
      char* larger = static_cast<char*>(MY_MEM_MALLOC(static_cast<int>(2 * chunkSize), "lean read"));
      if (larger == nullptr) return false;
      std::memcpy(larger, in.chunk, held);
      MY_MEM_FREE(in.chunk);
      in.chunk = larger;
      chunkSize *= 2;
    }
    const ssize_t got = SysRead(in.descriptor, in.chunk + held, chunkSize - held);
    if (got < 0) return false;
    if (got == 0) break;
    const std::size_t have = held + static_cast<std::size_t>(got);
    const char* lastFeed = static_cast<const char*>(memrchr(in.chunk, '\n', have));
    if (lastFeed == nullptr) {
      held = have;
      continue;
    }
    const char* rest = lastFeed + 1;
    if (!AppendLines(lines, in.chunk, rest, scale)) return false;
    held = static_cast<std::size_t>(in.chunk + have - rest);
    std::memmove(in.chunk, rest, held);
  }
  return AppendLines(lines, in.chunk, in.chunk + held, scale);
}

bool WriteLine(SysReplaceFile& out, std::string_view line) {
  return Sys_ReplaceWrite(out, line.data(), line.size()) && Sys_ReplaceWrite(out, "\n", 1);
}

template <typename Lines>
bool WriteLines(SysReplaceFile& out, const Lines& lines) {
  for (const auto& line : lines) {
    if (!WriteLine(out, line)) return false;
  }
  return true;
}

}  // namespace

bool LeanReadOBJ(const char* path, float scale) {
  inOBJ.clear();
  if (ReadRescaled(path, scale, inOBJ)) return true;
  inOBJ.clear();
  return false;
}

bool LeanWriteOBJ(const char* path) {
  if (inOBJ.empty()) return false;
  SysReplaceFile out;
  if (!Sys_ReplaceOpen(out, path) || !Sys_ReplaceWrite(out, inOBJ.bytes, inOBJ.used) ||
      !Sys_ReplaceCommit(out)) {
    return false;
  }
  inOBJ.clear();
  return true;
}

bool LeanSwapVerts(const char* source, const char* destination) {
  try {
    std::vector<std::string> sourceVertices;
    const bool sourceRead = ForEachLine(source, [&](std::string_view line) {
      if (IsVertexLine(line)) sourceVertices.emplace_back(line);
    });
    if (!sourceRead || sourceVertices.empty()) return false;

    std::size_t destinationVertices = 0;
    std::vector<std::string> rest;
    std::string absolute;
    bool indicesResolved = true;
    const bool destinationRead = ForEachLine(destination, [&](std::string_view line) {
      if (IsVertexLine(line)) {
        ++destinationVertices;
      } else if (WavefrontOBJ::LeanHasRelativeIndices(line)) {
        // The vertex lines move to the top: a relative index would then count
        // back from the file's last vertex instead of from this line.
        if (!WavefrontOBJ::LeanAbsoluteIndicesLine(line, destinationVertices, absolute)) {
          indicesResolved = false;
        }
        rest.push_back(absolute);
      } else if (line.empty() || line[0] != '#') {
        rest.emplace_back(line);
      }
    });
    if (!destinationRead || !indicesResolved || destinationVertices == 0) return false;
    if (destinationVertices != sourceVertices.size() || rest.empty()) return false;

    SysReplaceFile out;
    return Sys_ReplaceOpen(out, destination) && WriteLine(out, kSwappedComment) &&
           WriteLines(out, sourceVertices) && WriteLines(out, rest) && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
