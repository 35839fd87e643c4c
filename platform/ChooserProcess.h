// Running the desktop's file chooser as a separate program and collecting its
// answer. The chooser prints the chosen paths on standard output and tells by
// its exit status whether the user chose, cancelled, or it could not run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvl::platform {

enum class ChooserOutcome {
  Chosen,     // exit 0: output holds the paths
  Cancelled,  // exit 1: the user pressed Cancel or Escape
  NoDisplay,  // no display to show a window on
  Missing,    // the program is not installed
  Failed,     // it could not be started, crashed, or answered nonsense
};

struct ChooserRun {
  ChooserOutcome outcome = ChooserOutcome::Failed;
  std::string output;  // standard output, for Chosen
};

// Most of standard output that is kept; a chooser printing more has failed.
constexpr std::size_t kChooserOutputLimit = std::size_t{64} << 20;

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayConfigured() noexcept;

// Starts argv[0] (looked up on PATH) with argv, no shell involved, standard
// input from /dev/null, in the environment env ("NAME=value" entries), and
// waits for it to end while draining both of its output pipes. Signals the
// host blocks or ignores are restored to their defaults in the child, and no
// descriptor of the host leaks into it.
ChooserRun RunChooserProgram(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) noexcept;

}  // namespace kvl::platform
