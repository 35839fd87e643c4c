// Test helpers: the fake file chooser put in place of the real one for the
// length of a test, and environment variables set for one scope.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/NavDialog.h"
#include "support/TestFiles.h"

namespace kvltest {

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
      : display_("DISPLAY", ":kvl-fake"),
        wayland_("WAYLAND_DISPLAY", nullptr),
        mode_("FAKE_CHOOSER_MODE", mode),
        entriesVar_("FAKE_CHOOSER_ENTRIES", entries_.path().c_str()),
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
      entries_.Create(name, entries[i]);
    }
  }

  // A file the chooser wrote about its last run ("args", "fds", "signals",
  // "charmap"); empty when it did not run.
  std::string Recorded(const std::string& what) const { return ReadText(record_.File(what)); }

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
    std::filesystem::remove(record_.File("args"), ignored);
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
