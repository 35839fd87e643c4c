// The lean line functions as they stood before their storage was tuned for
// speed: one string per line. The reference for the differential tests.
#include "tests/obj/OracleWriter.h"

#include "system/SysMemory.h"
#include "system/SysReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

namespace objoracle {

std::vector<std::string> leanLines;

namespace {

constexpr std::string_view kResizedComment = "# Resized by Vintrel plugin for Kalvor";
constexpr std::string_view kSwappedComment = "# written by Marrowgate plugin for Kalvor";
constexpr int kReadChunk = 1024 * 1024;

// The blanks of the "C" locale, whatever locale the host process set.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsVertexLine(std::string_view line) {
  return line.size() >= 2 && line[0] == 'v' && line[1] == ' ';
}

struct ReadSource {
  ~ReadSource() {
    if (descriptor >= 0) close(descriptor);
    MY_MEM_FREE(chunk);
  }
  int descriptor = -1;
  char* chunk = nullptr;
};

// Calls onLine for every line of the file at path, without its line feed. A
// last line without a line feed counts; an empty tail after the last line feed
// does not. Only regular files are read: a device or a pipe could feed lines
// without end. False when the file cannot be opened or a read fails.
template <typename OnLine>
bool ForEachLine(const char* path, OnLine&& onLine) {
  if (path == nullptr) return false;
  ReadSource in;
  // Opened without waiting: a FIFO without a writer would otherwise block the
  // open itself, before the type check below could refuse it.
  in.descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (in.descriptor < 0 || fstat(in.descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int flags = fcntl(in.descriptor, F_GETFL);
  if (flags == -1 || fcntl(in.descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1) return false;
  in.chunk = static_cast<char*>(MY_MEM_MALLOC(kReadChunk, "lean read"));
  if (in.chunk == nullptr) return false;

  std::string carry;  // the start of a line that crosses a chunk boundary
  for (;;) {
    const ssize_t got = read(in.descriptor, in.chunk, kReadChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    const char* p = in.chunk;
    const char* end = in.chunk + got;
    while (const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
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
  while (p < end && IsBlank(*p)) ++p;
  const char* start = p;
  if (end - start >= 2 && *start == '+' && (IsDigit(start[1]) || start[1] == '.')) ++start;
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

// Six significant digits, trailing zeros and point dropped, a full stop as the
// decimal separator.
char* PutShortNumber(char* out, float value) {
  return std::to_chars(out, out + 32, static_cast<double>(value), std::chars_format::general, 6).ptr;
}

// The vertex line with its three numbers scaled, or the line unchanged when
// it does not start with three readable numbers: there is nothing sound to
// put in place of a missing one.
std::string RescaledVertexLine(std::string_view line, float scale) {
  const char* p = line.data() + 1;
  const char* end = line.data() + line.size();
  float xyz[3];
  for (float& value : xyz) {
    if (!ScanFloat(p, end, value)) return std::string(line);
  }
  char text[3 * 33 + 2] = "v";
  char* out = text + 1;
  for (float value : xyz) {
    *out++ = ' ';
    out = PutShortNumber(out, scale > 0 ? value * scale : value);
  }
  return std::string(text, out);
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

void ReleaseLines(std::vector<std::string>& lines) { std::vector<std::string>().swap(lines); }

}  // namespace

bool LeanRead(const char* path, float scale) {
  ReleaseLines(leanLines);
  try {
    leanLines.emplace_back(kResizedComment);
    const bool read = ForEachLine(path, [scale](std::string_view line) {
      leanLines.push_back(IsVertexLine(line) ? RescaledVertexLine(line, scale) : std::string(line));
    });
    if (read) return true;
  } catch (const std::bad_alloc&) {
  }
  ReleaseLines(leanLines);
  return false;
}

bool LeanWrite(const char* path) {
  if (leanLines.empty()) return false;
  SysReplaceFile out;
  if (!Sys_ReplaceOpen(out, path) || !WriteLines(out, leanLines) || !Sys_ReplaceCommit(out)) return false;
  ReleaseLines(leanLines);
  return true;
}

bool LeanSwap(const char* source, const char* destination) {
  try {
    std::vector<std::string> sourceVertices;
    const bool sourceRead = ForEachLine(source, [&](std::string_view line) {
      if (IsVertexLine(line)) sourceVertices.emplace_back(line);
    });
    if (!sourceRead || sourceVertices.empty()) return false;

    std::size_t destinationVertices = 0;
    std::vector<std::string> rest;
    const bool destinationRead = ForEachLine(destination, [&](std::string_view line) {
      if (IsVertexLine(line)) {
        ++destinationVertices;
      } else if (line.empty() || line[0] != '#') {
        rest.emplace_back(line);
      }
    });
    if (!destinationRead || destinationVertices == 0) return false;
    if (destinationVertices != sourceVertices.size() || rest.empty()) return false;

    SysReplaceFile out;
    return Sys_ReplaceOpen(out, destination) && WriteLine(out, kSwappedComment) &&
           WriteLines(out, sourceVertices) && WriteLines(out, rest) && Sys_ReplaceCommit(out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace objoracle
