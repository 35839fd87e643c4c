/*
 * Finds, opens and closes the plug-in library and looks up its commands; the handle in
 * PluginLibrary is null while nothing is open.
 */
#include "host/Plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

std::string DefaultPluginPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return KVL_DEFAULT_PLUGIN_NAME;
  std::string dir(self, static_cast<std::size_t>(n));
  // Keeps the slash: /opt/kvl/kvlhost becomes /opt/kvl/. readlink adds no terminating null, hence
  // the explicit length above.
  dir.resize(dir.rfind('/') + 1);
  return dir + KVL_DEFAULT_PLUGIN_NAME;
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
