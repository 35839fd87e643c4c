// What the test programs share around files and processes: a scratch folder
// per test, whole files read and written byte for byte, text split into lines,
// and shell commands run with their output captured.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvltest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything
// in it when the record goes. A folder that cannot be made throws, so the test
// fails in its set-up instead of writing into the temporary folder itself.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "kvl-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

  // The path of a name inside the folder; nothing is created.
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

  // The path text with which the file layer may create the file.
  std::string NewFile(std::string_view name) const { return "!:" + File(name); }

  // Creates a file holding text and returns its path.
  std::string Create(std::string_view name, std::string_view text = {}) const;

  // The names the folder holds.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.insert(entry.path().filename());
    return names;
  }
  std::size_t EntryCount() const { return Entries().size(); }

 private:
  std::string path_;
};

// A whole file as it is on disk; empty when it cannot be read.
inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes exactly the given bytes, replacing what the file held.
inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string TempFolder::Create(std::string_view name, std::string_view text) const {
  std::string target = File(name);
  WriteText(target, text);
  return target;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A text as one shell word, whatever quotes it holds.
inline std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandOutput {
  int status = -1;  // the exit status; -1 when the command did not exit normally
  std::string out;  // standard output
};

// Runs a shell command and collects its standard output; standard error goes
// where the test's own goes unless the command sends it elsewhere.
inline CommandOutput RunCommand(const std::string& command) {
  CommandOutput result;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

}  // namespace kvltest
