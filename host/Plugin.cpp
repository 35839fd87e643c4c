#include "host/Plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace {

// The folder of the running program, with its final '/'; empty when the
// system does not say.
std::string ProgramFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string folder(self, static_cast<std::size_t>(n));
  folder.resize(folder.rfind('/') + 1);
  return folder;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::vector<std::string> PluginSearchPlaces(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  const std::filesystem::path installed =
      std::filesystem::path(programFolder) / KVL_PLUGIN_RELATIVE_FOLDER / KVL_PLUGIN_FILE_NAME;
  return {programFolder + KVL_PLUGIN_FILE_NAME, installed.lexically_normal().string()};
}

bool OpenFirstPlugin(PluginLibrary& plugin, const std::vector<std::string>& places,
                     const std::string& systemName, std::string& error) {
  // A file that exists but does not load is reported as it is: going on to
  // the next place would run a library the user did not expect.
  for (const std::string& place : places) {
    if (FileExists(place)) return OpenPlugin(plugin, place, error);
  }
  if (OpenPlugin(plugin, systemName, error)) return true;
  std::string looked;
  for (const std::string& place : places) looked += place + ", ";
  error = systemName + " not found: looked at " + looked + "then through the system's library search (" +
          error + ")";
  return false;
}

bool OpenDefaultPlugin(PluginLibrary& plugin, std::string& error) {
  return OpenFirstPlugin(plugin, PluginSearchPlaces(ProgramFolder()), KVL_PLUGIN_FILE_NAME, error);
}

bool OpenPlugin(PluginLibrary& plugin, const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call.
  plugin.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin.handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + path;
    return false;
  }
  plugin.path = path;
  return true;
}

void ClosePlugin(PluginLibrary& plugin) {
  if (plugin.handle != nullptr) dlclose(plugin.handle);
  // With the handle null, a second close does nothing and FindCommand returns null.
  plugin.handle = nullptr;
}

KvlCommandFn FindCommand(const PluginLibrary& plugin, const std::string& name) {
  if (plugin.handle == nullptr) return nullptr;
  dlerror();
  void* symbol = dlsym(plugin.handle, name.c_str());
  return reinterpret_cast<KvlCommandFn>(symbol);
}
