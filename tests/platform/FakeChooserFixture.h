// Test helpers: a temporary folder, and the fake file chooser put in place of
// the real one for the length of a test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/NavDialog.h"

namespace kvltest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvl-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Creates a file holding text; returns its path.
  std::string File(const std::string& name, const std::string& text = "") const {
    const std::string p = *this / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string FakeChooserPath() { return std::string(KVL_FIXTURES) + "/platform/fake-chooser"; }

// The fake chooser (tests/fixtures/platform/fake-chooser) as the dialog's
// program, on a display that exists as far as the dialog layer can tell.
class FakeChooser {
 public:
  explicit FakeChooser(const char* mode = "choose")
      : display_("DISPLAY", ":kvl-fake"), wayland_("WAYLAND_DISPLAY", nullptr),
        mode_("FAKE_CHOOSER_MODE", mode), entriesVar_("FAKE_CHOOSER_ENTRIES", entries_.path().c_str()),
        recordVar_("FAKE_CHOOSER_RECORD", record_.path().c_str()) {
    kvl::platform::SetFileChooserProgram(FakeChooserPath());
  }
  ~FakeChooser() { kvl::platform::SetFileChooserProgram(""); }

  // What the chooser answers in "choose" mode: these entries, in this order.
  void Answer(const std::vector<std::string>& entries) {
    std::error_code ignored;
    for (const auto& old : std::filesystem::directory_iterator(entries_.path())) {
      std::filesystem::remove(old.path(), ignored);
    }
    char name[32];
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::snprintf(name, sizeof name, "%04zu", i);
      entries_.File(name, entries[i]);
    }
  }

  // A file the chooser wrote about its last run ("args", "fds", "signals",
  // "charmap"); empty when it did not run.
  std::string Recorded(const std::string& what) const { return ReadWholeFile(record_ / what); }

  // The arguments of its last run, program first.
  std::vector<std::string> Arguments() const {
    std::vector<std::string> args;
    const std::string all = Recorded("args");
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\0') {
        args.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    return args;
  }

  void ForgetRecord() const {
    std::error_code ignored;
    std::filesystem::remove(record_ / "args", ignored);
  }

 private:
  TempFolder entries_;
  TempFolder record_;
  ScopedEnv display_;
  ScopedEnv wayland_;
  ScopedEnv mode_;
  ScopedEnv entriesVar_;
  ScopedEnv recordVar_;
};

}  // namespace kvltest
