// preview_bench: times kvlhost's preview of a large model against the time
// LoadOBJFile takes to read the same file (alone, and with the FreeOBJModel
// that releases it, which a preview pays too), and compares their memory, in
// one Markdown table.
//
//   preview_bench --data DIR --host KVLHOST [--runs N] [--plugin LIB]
//
// DIR holds quads1m.obj and quads1m_v.obj (scripts/bench makes them). Every
// figure is the median of N runs, each in a fresh process, the cases of a
// ratio interleaved so that drift on a shared machine touches both sides.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bench/BenchReport.h"
#include "bench/BenchTexture.h"
#include "plugin/Commands.h"

namespace {

struct Options {
  std::string dataDir;
  std::string hostPath;
  std::string pluginPath = KVL_PLUGIN_PATH;
  int runs = 5;
};

std::string Seconds(double s) { return s >= 1.0 ? Format("%.2f s", s) : Format("%.0f ms", s * 1e3); }
std::string MiB(double mb) { return Format("%.0f MiB", mb * 1e6 / (1024.0 * 1024.0)); }

// LoadOBJFile then FreeOBJModel through the plug-in, as a host script reads
// a model and lets it go. Series 0: the load; series 1: the release.
void MeasureLoadAndFree(const std::string& pluginPath, const std::string& path, ChildReport& report) {
  void* plugin = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return report.Note(std::string("cannot load the plug-in: ") + dlerror());
  auto load = reinterpret_cast<KvlCommandFn>(dlsym(plugin, "LoadOBJFile"));
  auto release = reinterpret_cast<KvlCommandFn>(dlsym(plugin, "FreeOBJModel"));
  if (load == nullptr || release == nullptr)
    return report.Note("the plug-in lacks LoadOBJFile or FreeOBJModel");
  char mem1[1024] = {};
  HostContext context{};
  double start = Now();
  const float result = load(path.c_str(), 0.0, mem1, sizeof mem1, nullptr, 0, &context);
  report.Add(0, Now() - start);
  if (result < 0) return report.Note("LoadOBJFile returned " + std::to_string(result));
  start = Now();
  release(nullptr, 0.0, mem1, sizeof mem1, nullptr, 0, &context);
  report.Add(1, Now() - start);
  report.ok = true;
}

struct Series {
  std::vector<double> seconds, peaks;
  bool ok = true;
  // One whole process, as TimeProcess gives it: seconds negative when it
  // failed, peak resident memory in MB.
  void Take(const std::vector<std::string>& argv) {
    double peakMB = 0.0;
    const double s = TimeProcess(argv, &peakMB);
    if (s < 0) ok = false;
    seconds.push_back(s);
    peaks.push_back(peakMB);
  }
  double Time() const { return Median(seconds); }
  double Peak() const { return Median(peaks); }
};

std::vector<std::string> gRows;

void Row(const std::string& measure, const std::string& file, const std::string& median,
         const std::string& ratio, const std::string& target) {
  gRows.push_back("| " + measure + " | " + file + " | " + median + " | " + ratio + " | " + target + " |");
}

void Section(const Options& o, const char* name, const char* label) {
  const std::string path = o.dataDir + "/" + name;
  const std::string out = o.dataDir + "/preview-out.png";
  std::vector<double> command, released;
  Series load, preview;
  bool commandOk = true;
  for (int run = 0; run < o.runs; ++run) {
    Progress(std::string("LoadOBJFile, kvlhost preview ") + label, run, o.runs);
    const ChildReport r =
        RunInChild([&](ChildReport& report) { MeasureLoadAndFree(o.pluginPath, path, report); });
    commandOk = commandOk && r.ok;
    if (r.ok) {
      command.push_back(r.seconds[0][0]);
      released.push_back(r.seconds[0][0] + r.seconds[1][0]);
    }
    load.Take({o.hostPath, "-e", "LoadOBJFile " + path});
    preview.Take({o.hostPath, "preview", path, out});
  }
  std::filesystem::remove(out);
  if (!commandOk || !load.ok || !preview.ok) {
    Row("kvlhost preview MODEL.obj OUT.png", label, "failed", "", "");
    return;
  }
  const double c = Median(command), cf = Median(released);
  Row("LoadOBJFile (exported command, dlsym, in process)", label, Seconds(c), "", "");
  Row("LoadOBJFile, then FreeOBJModel (in process)", label, Seconds(cf), "", "");
  Row("kvlhost -e 'LoadOBJFile MODEL.obj' (whole process)", label, Seconds(load.Time()),
      "peak " + MiB(load.Peak()), "");
  const double t = preview.Time();
  Row("kvlhost preview MODEL.obj OUT.png, 1024 × 768 (whole process)", label, Seconds(t),
      Format("%.2f × LoadOBJFile, ", t / c) + Format("%.2f × LoadOBJFile + FreeOBJModel, ", t / cf) +
          Format("%.2f × the load process; ", t / load.Time()) + "peak " + MiB(preview.Peak()) +
          Format(" (%.2f × the load process)", preview.Peak() / load.Peak()),
      Target(t / c, 1.5) + " LoadOBJFile; " + Target(t / cf, 1.5) + " LoadOBJFile + FreeOBJModel");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const bool taken = TakeBenchOptions(argc, argv,
                                      {
                                          {"--data", [&o](const char* v) { o.dataDir = v; }},
                                          {"--host", [&o](const char* v) { o.hostPath = v; }},
                                          {"--runs", [&o](const char* v) { o.runs = std::atoi(v); }},
                                          {"--plugin", [&o](const char* v) { o.pluginPath = v; }},
                                      });
  if (!taken || o.dataDir.empty() || o.hostPath.empty() || o.runs < 1 || o.runs > kMaxRuns) {
    std::fprintf(stderr, "usage: preview_bench --data DIR --host KVLHOST [--runs N (1..%d)] [--plugin LIB]\n",
                 kMaxRuns);
    return 2;
  }
  std::printf("Machine: %u threads; medians of %d runs.\n\n", std::thread::hardware_concurrency(), o.runs);
  Section(o, "quads1m.obj", "1M quads v/vt/vn");
  Section(o, "quads1m_v.obj", "1M quads v only");
  std::printf("| Measure | File | Median | Ratio | Target |\n");
  std::printf("|---|---|---:|---|---|\n");
  for (const std::string& row : gRows) std::printf("%s\n", row.c_str());
  return 0;
}
