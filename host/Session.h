// One kvlhost session: the loaded plug-in and the host's own records that
// every call receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Plugin.h"
#include "host/Script.h"
#include "plugin/HostRecords.h"

struct HostSession {
  PluginLibrary plugin;
  HostContext context{};         // currentMesh / currentBitmap: null until set
  std::int32_t mem1Size = 1024;  // size of the block a call's mem1 points to
  bool timeCalls = false;        // print each call's wall time on stderr
};

// Checks that every call names a command of the plug-in; false with error
// naming the line of the first that does not.
bool ResolveCommands(const HostSession& session, const std::vector<ScriptCall>& calls,
                     const std::string& scriptName, std::string& error);

// The outcome of one call.
struct CallOutcome {
  float result = 0.0f;
  bool mem1Changed = false;
  std::string mem1Text;  // mem1 up to its terminator after the call
};

// Calls one command with the frame's seven arguments.
CallOutcome RunCall(HostSession& session, const ScriptCall& call);

// Runs the calls in order, printing "Name -> RESULT" for each and the mem1
// line when the call changed it.
void RunCalls(HostSession& session, const std::vector<ScriptCall>& calls);
