// Loading the plug-in the way the host application does: dlopen the library,
// then find each command by its plain name with dlsym.
#pragma once

#include <string>

#include "plugin/Commands.h"

struct PluginLibrary {
  void* handle = nullptr;
  std::string path;
};

// The library built beside this program.
std::string DefaultPluginPath();
// Opens the library; on failure returns false and sets error.
bool OpenPlugin(PluginLibrary& plugin, const std::string& path, std::string& error);
void ClosePlugin(PluginLibrary& plugin);
// The command of that name, or null when the library has none.
KvlCommandFn FindCommand(const PluginLibrary& plugin, const std::string& name);
