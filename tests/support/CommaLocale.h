// A comma-decimal locale ("1,5") for tests that prove a reader or writer
// ignores the process locale. No such locale is installed by default, and
// compiling one takes seconds, so CTest builds it once per run (the
// comma_locale fixture, tests/CMakeLists.txt) into KVL_TEST_LOCALES. A test
// program run by hand builds its own copy, once, into a scratch folder.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/TestFiles.h"

namespace kvltest {

// The process runs in the comma locale for the object's lifetime and in the
// locale it had before afterwards. active() is false (and nothing changes)
// when the locale cannot be built here; the test then skips with kWhy.
class CommaLocale {
 public:
  static constexpr const char* kWhy =
      "no comma-decimal locale can be built here (localedef, package locales)";

  CommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    const std::string folder = Folder();
    if (folder.empty()) return;
    const char* oldPath = std::getenv("LOCPATH");
    const std::optional<std::string> keptPath =
        oldPath != nullptr ? std::optional<std::string>(oldPath) : std::nullopt;
    // LOCPATH is read while the locale loads, not afterwards.
    ::setenv("LOCPATH", folder.c_str(), 1);
    const bool set = std::setlocale(LC_ALL, kName) != nullptr;
    if (keptPath) {
      ::setenv("LOCPATH", keptPath->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
    if (!set) return;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    active_ = std::string(probe) == "1,5";
    if (!active_) std::setlocale(LC_ALL, previous_.c_str());
  }
  ~CommaLocale() {
    if (active_) std::setlocale(LC_ALL, previous_.c_str());
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return active_; }

 private:
  static constexpr const char* kName = "de_DE.UTF-8";

  static bool Holds(const std::string& folder) {
    return std::filesystem::exists(folder + "/" + kName + "/LC_NUMERIC");
  }

  // The folder holding the compiled locale; empty when it cannot be built.
  static std::string Folder() {
#ifdef KVL_TEST_LOCALES
    if (Holds(KVL_TEST_LOCALES)) return KVL_TEST_LOCALES;
#endif
    static const std::unique_ptr<TempFolder> own = [] {
      auto folder = std::make_unique<TempFolder>("kvl-locale");
      // localedef exits non-zero for mere warnings; the files decide.
      const std::string command =
          "localedef -i de_DE -f UTF-8 " + ShellQuote(folder->File(kName)) + " >/dev/null 2>&1";
      (void)std::system(command.c_str());
      return folder;
    }();
    return Holds(own->path()) ? own->path() : std::string();
  }

  std::string previous_;
  bool active_ = false;
};

}  // namespace kvltest
