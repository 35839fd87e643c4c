#include "bench/BenchKvl.h"

#include <dlfcn.h>

#include "plugin/Commands.h"

namespace {

void NotYet(ChildReport& report, const char* what) {
  report.Note(std::string("not measured yet: ") + what + " is not in this build");
}

}  // namespace

void MeasureModelRead(const std::string&, ChildReport& report) {
  NotYet(report, "OBJModel::read");
}

void MeasureLoadCommand(const std::string& pluginPath, const std::string& path,
                        ChildReport& report) {
  void* plugin = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    report.Note(std::string("cannot load the plug-in: ") + dlerror());
    return;
  }
  auto load = reinterpret_cast<KvlCommandFn>(dlsym(plugin, "LoadOBJFile"));
  if (load == nullptr) {
    NotYet(report, "the LoadOBJFile command");
    return;
  }
  char mem1[1024] = {};
  HostContext context{};
  const double start = Now();
  const float result = load(path.c_str(), 0.0, mem1, sizeof mem1, nullptr, 0, &context);
  report.Add(0, Now() - start);
  report.values[0] = result;
  if (result < 0) {
    report.Note("LoadOBJFile returned " + std::to_string(result) + ": " + mem1);
    return;
  }
  report.ok = true;
}

void MeasureWrites(const std::string&, const std::string&, int, int, ChildReport& report) {
  NotYet(report, "OBJModel::write");
}

void MeasureLeanRescale(const std::string&, const std::string&, ChildReport& report) {
  NotYet(report, "LeanReadOBJ");
}

void MeasureCrease(const std::string&, int, ChildReport& report) {
  NotYet(report, "Mesh3D_CreaseGroupsFromOBJ");
}
