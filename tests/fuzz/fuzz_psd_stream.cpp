// The stream-level PSD reader on a file opened for reading and writing, as a
// caller may hold it: header, colour-mode data, image resources (and their
// alpha names), the layer section skipped, then one channel of the merged
// image as an 8-bit map.
//
// Input: a byte choosing the channel (its value modulo the file's channel
// count, or 255 for one past the last), then the file. Properties: no call
// grows the file or leaves a handle or block behind, and a loaded channel is
// an uncropped 8-bit map of the header's size.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bitmap/BitMap.h"
#include "bitmap/psd/PSDFile.h"
#include "system/SysFile.h"
#include "system/SysMemory.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Rewrites the file in place: truncating it to nothing first would make the
// file system write it back on every close, a hundred times slower.
void Rewrite(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  kvlfuzz::Check(fd >= 0, "cannot open the input file for writing");
  const bool written = size == 0 || ::pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size);
  kvlfuzz::Check(written && ::ftruncate(fd, static_cast<off_t>(size)) == 0, "cannot write the input file");
  ::close(fd);
}

void ReadResources(void* file) {
  const int length = PSDFileReadSectionSize(file);
  if (length <= 0 || length > (1 << 20)) return;
  auto* block = static_cast<char*>(MY_MEM_MALLOC(length, "fuzz"));
  if (block == nullptr) return;
  if (Sys_FileRead(file, block, length) == length) {
    static char names[kPSDMaxAlphaNames][256];
    const int count = ExtractResourceDataBlockAlphaNames(block, length, names);
    kvlfuzz::Check(count >= 0 && count <= kPSDMaxAlphaNames, "too many alpha names");
  }
  MY_MEM_FREE(block);
}

void ReadChannel(void* file, const PSDHeader& header, std::uint8_t selector) {
  const int channels = header.channels;
  const int alphaIndex = selector == 255 ? channels : (channels > 0 ? selector % channels : 0);
  ABitMap map;
  const int loaded = PSDFileSkipCompChannelsAndGetAlpha(
      file, static_cast<int>(header.rows), static_cast<int>(header.columns), channels, alphaIndex, map);
  if (loaded == 1) {
    kvlfuzz::Check(map.pixels != nullptr && map.bitsPerPixel == 8 &&
                       map.width == static_cast<int>(header.columns) &&
                       map.height == static_cast<int>(header.rows),
                   "a loaded channel has the wrong shape");
    volatile std::uint8_t last = map.pixels[map.BufferBytes() - 1];
    (void)last;
  } else {
    kvlfuzz::Check(loaded == 0 && map.pixels == nullptr, "a failed channel load keeps a buffer");
  }
  map.FreeAndClear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The one file of the sandbox is rewritten for every input.
  static const std::string path = kvlfuzz::Sandbox::Get().File("in.psd");
  Rewrite(path, data + 1, size - 1);
  const std::int32_t blocksBefore = Sys_MemBlocksInUse();
  const std::int32_t openBefore = _openFilesCount;

  void* file = Sys_FileOpen(path.c_str(), true);
  kvlfuzz::Check(file != nullptr, "cannot open the input file");
  PSDHeader header{};
  if (PSDFileReadHeader(file, &header) == 1) {
    const bool colourSkipped =
        header.colorModeDataLength == 0 ||
        (header.colorModeDataLength <=
             static_cast<std::uint32_t>(Sys_FileGetSize(file) - Sys_FileGetPos(file)) &&
         Sys_FileSeek(file, static_cast<int>(header.colorModeDataLength), true) >= 0);
    if (colourSkipped) {
      ReadResources(file);
      if (PSDFileSkipSection(file) == 1) ReadChannel(file, header, data[0]);
    }
  }
  kvlfuzz::Check(Sys_FileGetSize(file) == static_cast<int>(size - 1), "the file changed size");
  Sys_FileClose(file, false);
  kvlfuzz::Check(_openFilesCount == openBefore, "a handle stays open");
  kvlfuzz::Check(Sys_MemBlocksInUse() == blocksBefore, "a block stays allocated");
  return 0;
}
