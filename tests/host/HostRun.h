// Runs the built kvlhost as a user would and captures what it prints.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <string>

struct HostRun {
  int exitStatus = -1;
  std::string out;   // standard output
  std::string err;   // standard error
};

// Runs kvlhost with the given arguments (already shell-quoted by the caller)
// and optional standard input.
inline HostRun RunHost(const std::string& args, const std::string& input = "") {
  char errTemplate[] = "/tmp/kvlhost-err-XXXXXX";
  const int errFd = mkstemp(errTemplate);
  if (errFd >= 0) close(errFd);
  char inTemplate[] = "/tmp/kvlhost-in-XXXXXX";
  const int inFd = mkstemp(inTemplate);
  if (inFd >= 0) {
    if (!input.empty()) (void)!write(inFd, input.data(), input.size());
    close(inFd);
  }
  const std::string command = std::string("'") + KVL_HOST_PATH + "' " + args + " <" + inTemplate +
                              " 2>" + errTemplate;
  HostRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (FILE* errFile = fopen(errTemplate, "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, errFile)) > 0) run.err.append(buf, n);
    fclose(errFile);
  }
  unlink(errTemplate);
  unlink(inTemplate);
  return run;
}
