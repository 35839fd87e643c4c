// Loading the plug-in the way the host application does: dlopen the library,
// then find each command by its plain name with dlsym.
#pragma once

#include <string>
#include <vector>

#include "plugin/Commands.h"

struct PluginLibrary {
  void* handle = nullptr;
  std::string path;
};

// Where kvlhost looks for the library when --plugin names none, in order:
// beside the program (a build tree), then the installed library folder
// relative to the program's own folder (bin/../lib/...). The system's
// library search comes after these.
std::vector<std::string> PluginSearchPlaces(const std::string& programFolder);
// Opens the first of places whose file exists; when none does, asks the
// dynamic loader for systemName. On failure returns false and sets error,
// which names every place looked at.
bool OpenFirstPlugin(PluginLibrary& plugin, const std::vector<std::string>& places,
                     const std::string& systemName, std::string& error);
// OpenFirstPlugin with the places of the running program and the library's
// file name.
bool OpenDefaultPlugin(PluginLibrary& plugin, std::string& error);
// Opens the library at path; on failure returns false and sets error.
bool OpenPlugin(PluginLibrary& plugin, const std::string& path, std::string& error);
void ClosePlugin(PluginLibrary& plugin);
// The command of that name, or null when the library has none.
KvlCommandFn FindCommand(const PluginLibrary& plugin, const std::string& name);
