// Starting a tool under its own virtual X server. xvfb-run -a takes the first
// display number without a lock file from its starting number up; tests that
// start servers at the same moment from the same number can all pick one and
// lose it to each other. Each process and attempt starts the search from a
// number of its own, so they seldom meet, and a lost start is tried again.
#pragma once

#include <unistd.h>

#include <string>

namespace interop {

// "xvfb-run -a -n N " for this process and attempt (0, 1, ...).
inline std::string XvfbRunPrefix(int attempt) {
  const long start = 200 + (static_cast<long>(::getpid()) * 37 + attempt * 4099L) % 20000;
  return "/usr/bin/xvfb-run -a -n " + std::to_string(start) + " ";
}

// Whether a run's output says its X server was lost or never started.
inline bool XvfbStartLost(const std::string& output) {
  return output.find("Could not load the Qt platform plugin") != std::string::npos ||
         output.find("Xvfb failed to start") != std::string::npos ||
         output.find("could not connect to display") != std::string::npos ||
         output.find("Can't open display") != std::string::npos;
}

}  // namespace interop
