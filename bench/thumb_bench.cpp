// thumb_bench: times thumbnails of a large texture against libvips'
// vipsthumbnail and against one memcpy of the texture, with the peak
// resident memory of every whole process, and prints one Markdown table.
//
//   thumb_bench --data DIR --host KVLHOST [--runs N] [--plugin LIB] [--side S]
//
// DIR holds texture<S>.ppm, .png and .jpg (scripts/bench makes them once).
// Every figure is the median of N runs, each in a fresh process; the cases a
// ratio compares run interleaved, so drift on a shared machine touches both.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bench/BenchReport.h"
#include "bench/BenchTexture.h"

namespace {

constexpr int kThumbnail = 128;

struct Options {
  std::string dataDir;
  std::string hostPath;
  std::string pluginPath = KVL_PLUGIN_PATH;
  int runs = 7;
  int side = 8192;
};

std::string Seconds(double s) { return s >= 1.0 ? Format("%.2f s", s) : Format("%.1f ms", s * 1e3); }

std::string Ratio(double a, double b, const std::string& against) {
  return b > 0 ? Format("%.2f × ", a / b) + against : "";
}

// The runs of one case; a failed run marks the whole case failed.
struct Sample {
  std::vector<double> seconds[2];
  bool ok = true;
  std::string note;

  void Take(const ChildReport& r) {
    if (!r.ok) {
      if (ok) note = r.note;
      ok = false;
      return;
    }
    for (int s = 0; s < 2; ++s) seconds[s].insert(seconds[s].end(), r.seconds[s], r.seconds[s] + r.runs[s]);
  }
  void TakeProcess(double s, const std::string& what) {
    if (s < 0) {
      if (ok) note = what + " failed";
      ok = false;
    } else {
      seconds[0].push_back(s);
    }
  }
  double MedianOf(int series = 0) const { return Median(seconds[series]); }
  std::string Cell(int series = 0) const { return ok ? Seconds(MedianOf(series)) : "failed: " + note; }
};

std::vector<std::string> gRows;

void Row(const std::string& measure, const std::string& file, const std::string& median,
         const std::string& ratio = "", const std::string& target = "") {
  gRows.push_back("| " + measure + " | " + file + " | " + median + " | " + ratio + " | " + target + " |");
}

std::vector<std::string> Vips(const std::string& image, const std::string& outDir) {
  return {"vipsthumbnail", image, "-s", std::to_string(kThumbnail), "-o", outDir + "/tn_%s.ppm"};
}

std::vector<std::string> Kvlhost(const Options& o, const std::string& image, const std::string& out) {
  return {o.hostPath, "thumbnail", image, out, "--size", std::to_string(kThumbnail)};
}

// SaveTextureThumbnail in memory against the memcpy floors and vipsthumbnail
// on the PPM.
void CommandSection(const Options& o, const std::string& ppm, const std::string& outDir,
                    const std::string& label) {
  Sample copy, vips, ours;
  const std::string out = outDir + "/command.psd";
  for (int run = 0; run < o.runs; ++run) {
    Progress("SaveTextureThumbnail, memcpy, vipsthumbnail " + label, run, o.runs);
    copy.Take(RunInChild([&](ChildReport& r) { MeasureTextureCopy(ppm, r); }));
    vips.TakeProcess(TimeProcess(Vips(ppm, outDir)), "vipsthumbnail");
    ours.Take(
        RunInChild([&](ChildReport& r) { MeasureSaveThumbnail(o.pluginPath, ppm, out, kThumbnail, r); }));
  }
  Row("one memcpy of the texture's bytes (fresh buffer)", label, copy.Cell(0));
  Row("one memcpy of the texture's bytes (pages in place)", label, copy.Cell(1));
  Row("vipsthumbnail IN.ppm -s 128 (whole process)", label, vips.Cell());
  if (!ours.ok || !copy.ok || !vips.ok)
    return Row("SaveTextureThumbnail 128 (exported command, dlsym)", label, ours.Cell());
  const double t = ours.MedianOf();
  Row("SaveTextureThumbnail 128 (exported command, dlsym)", label, Seconds(t),
      Ratio(t, vips.MedianOf(), "vipsthumbnail PPM") + ", " + Ratio(t, copy.MedianOf(0), "memcpy (fresh)") +
          ", " + Ratio(t, copy.MedianOf(1), "memcpy (in place)"),
      Target(t / vips.MedianOf(), 0.5) + " vipsthumbnail; " + Target(t / copy.MedianOf(1), 3.0) +
          " memcpy (in place)");
}

// Whole kvlhost thumbnail processes (the recipe, and a script on a texture
// given with --texture) against vipsthumbnail on the same file, with each
// process's peak resident memory. limit: the time target against
// vipsthumbnail (0: none); the memory target is the image's decoded size
// plus the file's size plus 10 %.
void ProcessSection(const Options& o, const std::string& image, const std::string& outDir,
                    const std::string& label, const std::string& kind, double limit) {
  Sample vips, ours, scripted;
  std::vector<double> peaks[3];
  const std::string out = outDir + "/host.psd";
  const std::vector<std::string> script = {
      o.hostPath, "--texture", image, "-e",
      "SaveTextureThumbnail \"!:" + out + "\" " + std::to_string(kThumbnail)};
  for (int run = 0; run < o.runs; ++run) {
    Progress("kvlhost thumbnail, --texture, vipsthumbnail " + label, run, o.runs);
    double peak = 0;
    vips.TakeProcess(TimeProcess(Vips(image, outDir), &peak), "vipsthumbnail");
    peaks[0].push_back(peak);
    ours.TakeProcess(TimeProcess(Kvlhost(o, image, out), &peak), "kvlhost thumbnail");
    peaks[1].push_back(peak);
    scripted.TakeProcess(TimeProcess(script, &peak), "kvlhost --texture");
    peaks[2].push_back(peak);
  }
  std::error_code ec;
  const double budget = (static_cast<double>(o.side) * o.side * 4 +
                         static_cast<double>(std::filesystem::file_size(image, ec))) *
                        1.1 / 1e6;
  const auto memory = [&](int i) { return Format("%.0f MB", Median(peaks[i])); };
  Row("vipsthumbnail IN." + kind + " -s 128 (whole process)", label, vips.Cell() + ", " + memory(0));
  const auto row = [&](const std::string& what, const Sample& s, int i) {
    if (!s.ok || !vips.ok) return Row(what, label, s.Cell());
    const double t = s.MedianOf();
    std::string target = limit > 0 ? Target(t / vips.MedianOf(), limit) + " vipsthumbnail; " : "";
    target += Format("≤ %.0f MB: ", budget) + (Median(peaks[i]) <= budget ? "met" : "MISSED") + " memory";
    Row(what, label, Seconds(t) + ", " + memory(i), Ratio(t, vips.MedianOf(), "vipsthumbnail"), target);
  };
  row("kvlhost thumbnail IN." + kind + " OUT.psd --size 128", ours, 1);
  row("kvlhost --texture IN." + kind + " -e 'SaveTextureThumbnail ... 128'", scripted, 2);
}

bool ParseOptions(int argc, char** argv, Options& o) {
  const bool taken = TakeBenchOptions(argc, argv,
                                      {
                                          {"--data", [&o](const char* v) { o.dataDir = v; }},
                                          {"--host", [&o](const char* v) { o.hostPath = v; }},
                                          {"--runs", [&o](const char* v) { o.runs = std::atoi(v); }},
                                          {"--plugin", [&o](const char* v) { o.pluginPath = v; }},
                                          {"--side", [&o](const char* v) { o.side = std::atoi(v); }},
                                      });
  return taken && !o.dataDir.empty() && !o.hostPath.empty() && o.runs >= 1 && o.runs <= kMaxRuns &&
         o.side >= 4;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(
        stderr, "usage: thumb_bench --data DIR --host KVLHOST [--runs N (1..%d)] [--plugin LIB] [--side S]\n",
        kMaxRuns);
    return 2;
  }
  // vipsthumbnail takes a relative output path from the image's folder.
  o.dataDir = std::filesystem::absolute(o.dataDir).string();
  const std::string base = o.dataDir + "/texture" + std::to_string(o.side);
  const std::string label = std::to_string(o.side) + " × " + std::to_string(o.side) + " texture";
  const std::string outDir = o.dataDir + "/thumb-out";
  std::filesystem::create_directories(outDir);
  for (const char* kind : {".ppm", ".png", ".jpg"}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(base + kind, ec)) {
      std::fprintf(stderr, "thumb_bench: missing %s%s (run scripts/bench)\n", base.c_str(), kind);
      return 1;
    }
    // Warm the page cache so that no run pays for the disk.
    TimeProcess({"cat", base + kind});
  }
  std::printf("Machine: %u threads; medians of %d runs.\n\n", std::thread::hardware_concurrency(), o.runs);
  CommandSection(o, base + ".ppm", outDir, label);
  ProcessSection(o, base + ".png", outDir, label, "png", 0.8);
  ProcessSection(o, base + ".jpg", outDir, label, "jpg", 0);
  ProcessSection(o, base + ".ppm", outDir, label, "ppm", 0);
  std::filesystem::remove_all(outDir);

  std::printf("| Measure | File | Median | Ratio | Target |\n");
  std::printf("|---|---|---:|---|---|\n");
  for (const std::string& row : gRows) std::printf("%s\n", row.c_str());
  return 0;
}
