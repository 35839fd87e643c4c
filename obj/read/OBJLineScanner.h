// Cuts an OBJ file into the lines its reader handles, reading it in large
// chunks and handing out each line as a range inside the chunk buffer.
//
// A line ends at a line feed, which is not part of it; a carriage return is
// an ordinary byte and stays. A line holds at most kOBJMaxLineLength bytes: a
// longer physical line is handed out in pieces of that length, each a line
// of its own. Every byte of a line up to and including its first space (0x20)
// is lower-cased, so keywords match in any case while the words after them
// keep theirs; a piece of a longer line starts lower-casing again. A last
// line without a line feed is a line; an empty rest at the end of the file
// is not. NUL bytes are ordinary bytes.
#pragma once

#include <cstddef>
#include <memory>

namespace WavefrontOBJ {

inline constexpr std::size_t kOBJMaxLineLength = 1024;

// Cuts the next line from the bytes [pos, end), which start where a line
// starts, and lower-cases its keyword. `final` says that no bytes follow end.
// False, pos unchanged, when the bytes hold no whole line: more are needed,
// or, when final, none are left.
bool OBJCutLine(char*& pos, char* end, bool final, char*& line, std::size_t& length);

class OBJLineScanner {
 public:
  // Reads from fd, which the caller keeps open and closes; chunkSize bytes at
  // a time (at least 1).
  explicit OBJLineScanner(int fd, std::size_t chunkSize = std::size_t{1} << 20);
  OBJLineScanner(const OBJLineScanner&) = delete;
  OBJLineScanner& operator=(const OBJLineScanner&) = delete;

  // The next line in [line, line + length): writable, and valid until the
  // next call. False at the end of the file or when reading failed.
  bool Next(char*& line, std::size_t& length);
  // Reading the file failed (as opposed to reaching its end).
  bool Failed() const { return failed_; }

 private:
  // Moves the unfinished line to the front and reads behind it; false when
  // nothing more could be read.
  bool Refill();

  int fd_;
  std::size_t chunkSize_;
  std::unique_ptr<char[]> buffer_;  // chunkSize_ + kOBJMaxLineLength bytes
  char* pos_;                       // first byte not yet handed out
  char* end_;                       // end of the bytes read
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace WavefrontOBJ
