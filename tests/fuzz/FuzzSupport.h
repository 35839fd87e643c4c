// Shared by the fuzz targets: a private scratch folder for the whole process,
// emptied before every input, whole-file helpers, and a reader that takes
// fixed-size fields off the front of an input (missing bytes read as zero).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "obj/OBJModel.h"
#include "obj/OBJModelBlockSizes.h"
#include "obj/read/OBJReadTuning.h"
#include "obj/write/OBJSliceTextCapacity.h"

namespace kvlfuzz {

// Stops the run the way a sanitizer report does, so a broken property is a
// crash the fuzzer keeps and the replay test fails on.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// A folder of this process's own under /tmp, the current directory while
// inputs run. Removed when the process ends.
class Sandbox {
 public:
  static Sandbox& Get() {
    static Sandbox sandbox;
    return sandbox;
  }
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Back into the folder, with nothing left in it from earlier inputs. Most
  // entries are files and links, removed with one call each; only what
  // unlinkat refuses (a folder) goes through remove_all, which asks for the
  // status of every entry first.
  void Reset() const {
    if (::chdir(path_.c_str()) != 0) Fail("cannot enter the sandbox");
    DIR* folder = ::opendir(path_.c_str());
    if (folder == nullptr) Fail("cannot list the sandbox");
    const int fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (::unlinkat(fd, entry->d_name, 0) == 0) continue;
      std::error_code ec;
      std::filesystem::remove_all(File(name), ec);
    }
    ::closedir(folder);
  }

 private:
  // In memory where the machine has a tmpfs: a file renamed over another on
  // a disk file system is written back before the rename returns, which
  // would make every write an input does wait for the disk.
  Sandbox() {
    char inMemory[] = "/dev/shm/kvl-fuzz-XXXXXX";
    char onDisk[] = "/tmp/kvl-fuzz-XXXXXX";
    const char* made = ::mkdtemp(inMemory);
    if (made == nullptr) made = ::mkdtemp(onDisk);
    if (made == nullptr) Fail("cannot create the sandbox");
    path_ = made;
    Reset();
  }
  ~Sandbox() {
    std::error_code ec;
    if (::chdir("/tmp") == 0) std::filesystem::remove_all(path_, ec);
  }
  std::string path_;
};

// A file of the sandbox kept open for the whole run, so that an input's
// bytes go in with two calls and readers open it by its name like any file.
// The sandbox is on tmpfs where the machine has one, so the bytes stay in
// memory. (A memfd reached through a /proc/self/fd link cost every open an
// extra walk through /proc.) Not removed by Sandbox::Reset's callers that
// keep it; made once per process.
class MemoryFile {
 public:
  MemoryFile(const Sandbox& sandbox, std::string_view name) : path_(sandbox.File(name)) {
    ::unlink(path_.c_str());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot create a memory file");
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& Path() const { return path_; }
  // Written over the old bytes, then cut to length when it was longer:
  // emptying the file first would give back its pages only to take them
  // again, and most inputs leave the library file empty as it was.
  void Set(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) Fail("cannot fill a memory file");
      done += static_cast<std::size_t>(n);
    }
    if (bytes.size() < size_ && ::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) {
      Fail("cannot cut a memory file");
    }
    size_ = bytes.size();
  }

 private:
  std::string path_;
  int fd_ = -1;
  mutable std::size_t size_ = 0;
};

// Plain system calls: the stream classes cost more per call than the few
// bytes these files hold (locale set-up, buffers), and the targets call them
// several times an input.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write a sandbox file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) Fail("cannot write a sandbox file");
}

// The file's bytes, or nothing when it cannot be read as a file. Opened
// without blocking, so a FIFO at path is refused rather than waited on.
inline std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        text.reset();
        break;
      }
      if (n == 0) break;
      text->append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

inline std::size_t EntryCount(const std::string& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Fixed-size fields from the front of an input, then the rest as bytes.
class Fields {
 public:
  Fields(const std::uint8_t* data, std::size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T Take() {
    unsigned char raw[sizeof(T)] = {};
    const std::size_t n = bytes_.size() < sizeof(T) ? bytes_.size() : sizeof(T);
    std::memcpy(raw, bytes_.data(), n);
    bytes_.remove_prefix(n);
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
  }
  std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// Splits at the first NUL: the part before it, and the part after it (empty
// when there is no NUL).
inline std::pair<std::string_view, std::string_view> SplitAtNul(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return {bytes, {}};
  return {bytes.substr(0, nul), bytes.substr(nul + 1)};
}

// The OBJ reading targets share one input layout: a flags byte (bit 0 strict,
// bit 1 small blocks, bit 2 an "mtllib m.mtl" line in front, bits 3-7 below),
// then the OBJ text, a NUL and the text of m.mtl. Both files are memory files
// named in the sandbox.
// Bits 3-4 choose the block size of the arrays (SmallBlockModel). Bit 5 has
// obj_read extract a group (bits 6-7 choose its work: fuzz_obj_read.cpp);
// bits 5 and 6 together have obj_diff read the way large files are read, a
// quarter of the inputs; bit 7 then chooses chunks of one or four line
// pieces, and bit 1 with a checksum of the input which thread cuts and
// parses them (TuningFor).
inline constexpr std::uint32_t kSmallBlockSizes[] = {1, 3, 7, 64};

struct ObjReadInput {
  std::string objPath;
  bool strict = false;
  bool smallBlocks = false;
  std::uint32_t blockSize = 1;
  bool extractGroup = false;
  bool threaded = false;
  std::size_t chunkPieces = 1;
};

inline ObjReadInput WriteObjReadInput(const Sandbox& sandbox, const std::uint8_t* data, std::size_t size) {
  // Made once: model.obj and m.mtl are memory files for the whole run.
  static const MemoryFile objFile(sandbox, "model.obj");
  static const MemoryFile mtlFile(sandbox, "m.mtl");
  Fields fields(data, size);
  const auto flags = fields.Take<std::uint8_t>();
  const bool namesLibrary = flags & 4;
  const auto [objText, mtlText] = SplitAtNul(fields.Rest());
  ObjReadInput input;
  input.strict = flags & 1;
  input.smallBlocks = flags & 2;
  input.blockSize = kSmallBlockSizes[(flags >> 3) & 3];
  input.extractGroup = flags & 32;
  input.threaded = (flags & 96) == 96;
  input.chunkPieces = (flags & 128) ? 4 : 1;
  input.objPath = objFile.Path();
  std::string obj = namesLibrary ? "mtllib m.mtl\n" : "";
  obj.append(objText);
  objFile.Set(obj);
  mtlFile.Set(mtlText);
  return input;
}

// A model whose arrays have the input's small block sizes, and so has every
// model the library builds for the rest of the input (ExtractGroup's): the
// model's own sizes would make every input allocate and clear megabytes, and
// small blocks put block borders where inputs can reach them.
inline std::unique_ptr<WavefrontOBJ::OBJModel> SmallBlockModel(const ObjReadInput& input) {
  WavefrontOBJ::gOBJModelBlockSizes = {input.blockSize, input.blockSize};
  return std::make_unique<WavefrontOBJ::OBJModel>(input.smallBlocks);
}

// Writers start their slice texts at a few hundred bytes instead of 256 KiB:
// the models an input makes are tiny, and every buffer that large is a
// mapping of its own under the address sanitizer. Called by the targets that
// write models, before their first write.
inline void UseSmallWriteBuffers() { WavefrontOBJ::gOBJSliceTextFirstCapacity = 256; }

// FNV-1a over the bytes: a value that any change to an input changes.
inline std::uint32_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// The division of work the input (data, size) asks for: the real one, or
// the path of large files (threshold 0, chunks of one or four line pieces).
// Starting, waking and ending helper threads costs several times what
// reading a small file does, and an input that uses them finds "new"
// coverage in how the threads happened to meet, so the fuzzer keeps such
// inputs and would soon spend most of its time on them and their mutations.
// The chunks are therefore cut and parsed on the reading thread, with no
// blocks prepared ahead, unless the input also sets bit 1 and its checksum
// is a multiple of 64 (a 512th of all inputs, and a 64th of the mutations
// of a threaded input): then two parsing helpers and one preparing helper
// do it, as on a large file. Bit 1 is free for that here (both sizes of
// SmallBlockModel are the same, so it changes nothing else); the checksum
// keeps the threaded share of the run small whatever the corpus holds, and
// any text reaches it with a change to a comment. At a 16th, a long run's
// corpus was an eighth threaded inputs, which ran six times as long as the
// others and took a seventh of the time. The chunks, their lines and the
// model are the same either way.
inline WavefrontOBJ::OBJReadTuning TuningFor(const ObjReadInput& input, const std::uint8_t* data,
                                             std::size_t size) {
  WavefrontOBJ::OBJReadTuning tuning = WavefrontOBJ::OBJDefaultReadTuning();
  if (!input.threaded) return tuning;
  const bool helpers = input.smallBlocks && Checksum(data, size) % 64 == 0;
  tuning.largeFileSize = 0;
  tuning.chunkSize = input.chunkPieces * 1024;
  tuning.chunkSlots = 3;
  tuning.parseHelpers = helpers ? 2 : 0;
  tuning.preparingHelpers = helpers ? 1 : 0;
  return tuning;
}

}  // namespace kvlfuzz
