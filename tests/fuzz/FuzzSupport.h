// Shared by the fuzz targets: a private scratch folder for the whole process,
// emptied before every input, whole-file helpers, and a reader that takes
// fixed-size fields off the front of an input (missing bytes read as zero).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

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

  // Back into the folder, with nothing left in it from earlier inputs.
  void Reset() const {
    if (::chdir(path_.c_str()) != 0) Fail("cannot enter the sandbox");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
  }

 private:
  Sandbox() {
    char pattern[] = "/tmp/kvl-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Fail("cannot create the sandbox");
    path_ = pattern;
    Reset();
  }
  ~Sandbox() {
    std::error_code ec;
    if (::chdir("/tmp") == 0) std::filesystem::remove_all(path_, ec);
  }
  std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write a sandbox file");
}

// The file's bytes, or nothing when it cannot be read as a file.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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
  Fields(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}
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
// bit 1 small blocks, bit 2 an "mtllib m.mtl" line in front), then the OBJ
// text, a NUL and the text of m.mtl. Both files are written to the sandbox.
struct ObjReadInput {
  std::string objPath;
  bool strict = false;
  bool smallBlocks = false;
};

inline ObjReadInput WriteObjReadInput(const Sandbox& sandbox, const std::uint8_t* data,
                                      std::size_t size) {
  Fields fields(data, size);
  const auto flags = fields.Take<std::uint8_t>();
  const bool namesLibrary = flags & 4;
  const auto [objText, mtlText] = SplitAtNul(fields.Rest());
  ObjReadInput input;
  input.strict = flags & 1;
  input.smallBlocks = flags & 2;
  input.objPath = sandbox.File("model.obj");
  std::string obj = namesLibrary ? "mtllib m.mtl\n" : "";
  obj.append(objText);
  WriteFile(input.objPath, obj);
  WriteFile(sandbox.File("m.mtl"), mtlText);
  return input;
}

}  // namespace kvlfuzz
