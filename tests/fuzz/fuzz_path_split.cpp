// The path splitter on arbitrary bytes: byte 0 chooses the parts asked for,
// the rest (up to a NUL) is the path. Path and output block are each exactly
// as long as the caller must provide, so any read or write past them is seen.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "system/SysFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvlfuzz::Fields fields(data, size);
  const auto flags = fields.Take<std::uint8_t>();
  const auto [text, ignored] = kvlfuzz::SplitAtNul(fields.Rest());
  (void)ignored;

  const std::size_t length = text.size();
  auto path = std::make_unique<char[]>(length + 1);
  std::memcpy(path.get(), text.data(), length);
  path[length] = '\0';
  auto out = std::make_unique<char[]>(length + 1);
  std::memset(out.get(), 0x5A, length + 1);

  const bool wantDir = flags & 1, wantName = flags & 2, wantExt = flags & 4;
  const bool complete = ExtructFileNameComponents(path.get(), out.get(), wantDir, wantName, wantExt);

  // Whatever the outcome, out is a terminated text no longer than the path.
  const void* terminator = std::memchr(out.get(), '\0', length + 1);
  kvlfuzz::Check(terminator != nullptr, "output not terminated inside its block");
  const std::size_t written = static_cast<const char*>(terminator) - out.get();
  kvlfuzz::Check(written <= length, "output longer than the path");
  if (length > static_cast<std::size_t>(kMaxComponentPath)) {
    kvlfuzz::Check(!complete && written == 0, "an over-long path was split");
  }
  if (complete && (wantDir || wantName || wantExt)) kvlfuzz::Check(written > 0, "complete but empty");

  char nullOut[4] = "abc";
  kvlfuzz::Check(!ExtructFileNameComponents(nullptr, nullOut, wantDir, wantName, wantExt),
                 "a null path was split");
  return 0;
}
