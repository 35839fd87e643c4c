// Runs the built kvlhost as a user would and captures what it prints.
#pragma once

#include <string>

#include "support/TestFiles.h"

struct HostRun {
  int exitStatus = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs kvlhost with the given arguments (already shell-quoted by the caller)
// and optional standard input.
inline HostRun RunHost(const std::string& args, const std::string& input = "") {
  const kvltest::TempFolder files("kvlhost-run");
  const std::string in = files.Create("in", input);
  const std::string err = files.File("err");
  const std::string command = std::string("'") + KVL_HOST_PATH + "' " + args + " <" +
                              kvltest::ShellQuote(in) + " 2>" + kvltest::ShellQuote(err);
  const kvltest::CommandOutput result = kvltest::RunCommand(command);
  HostRun run;
  run.exitStatus = result.status;
  run.out = result.out;
  run.err = kvltest::ReadText(err);
  return run;
}
