#include "obj/read/OBJLineScanner.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "system/SysRetryIO.h"

namespace WavefrontOBJ {

namespace {

// Lower-cases up to and including the first space; a tab does not stop it.
void LowerKeyword(char* line, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == ' ') return;
    if (static_cast<unsigned>(c - 'A') < 26u) line[i] = static_cast<char>(c + ('a' - 'A'));
  }
}

}  // namespace

OBJLineScanner::OBJLineScanner(int fd, std::size_t chunkSize)
    : fd_(fd),
      chunkSize_(std::max<std::size_t>(chunkSize, 1)),
      buffer_(new char[chunkSize_ + kOBJMaxLineLength]),
      pos_(buffer_.get()),
      end_(buffer_.get()) {}

bool OBJCutLine(char*& pos, char* end, bool final, char*& line, std::size_t& length) {
  const auto available = static_cast<std::size_t>(end - pos);
  const std::size_t window = std::min(available, kOBJMaxLineLength);
  if (auto* feed = static_cast<char*>(std::memchr(pos, '\n', window))) {
    line = pos;
    length = static_cast<std::size_t>(feed - pos);
    pos = feed + 1;
  } else if (available >= kOBJMaxLineLength || (final && available > 0)) {
    // A full line without a line feed, or the last line of the file.
    line = pos;
    length = window;
    pos += window;
  } else {
    return false;
  }
  LowerKeyword(line, length);
  return true;
}

bool OBJLineScanner::Next(char*& line, std::size_t& length) {
  while (!OBJCutLine(pos_, end_, atEnd_, line, length)) {
    if (atEnd_ || !Refill()) return false;
  }
  return true;
}

bool OBJLineScanner::Refill() {
  // What is left is shorter than a line, so it fits in front of the chunk.
  const auto rest = static_cast<std::size_t>(end_ - pos_);
  std::memmove(buffer_.get(), pos_, rest);
  pos_ = buffer_.get();
  end_ = pos_ + rest;
  const ssize_t got = SysRead(fd_, end_, chunkSize_);
  if (got > 0) {
    end_ += got;
    return true;
  }
  if (got == 0) {
    atEnd_ = true;
    return rest > 0;
  }
  failed_ = true;
  return false;
}

}  // namespace WavefrontOBJ
