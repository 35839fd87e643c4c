// obj_bench: times the OBJ path against tinyobjloader and against floors
// that only move bytes, and prints one Markdown table.
//
//   obj_bench --data DIR [--runs N] [--plugin LIB] [--sections
//   read,cores,typical,write,lean,crease,groups,fan]
//
// DIR holds the files scripts/bench generates: quads1m.obj (1000 x 1000 quads
// with v/vt/vn), quads1m_v.obj and quads4m_v.obj (1000 x 1000 and
// 2000 x 2000 quads, positions only), and two models of typical size shaped
// like scanned and sculpted ones: tri125k.obj (a closed mesh of 125k
// triangles, "v" lines only) and quads30k_vt.obj (30k quads with "v" and "vt"
// lines). Every figure is the median of N runs;
// the rivals of a row run interleaved with it, each in a fresh child
// process, so drift on a shared machine touches both sides of a ratio alike.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchKvl.h"
#include "bench/BenchMeasure.h"
#include "bench/BenchReport.h"
#include "bench/BenchRivals.h"
#include "bench/BenchShapes.h"

namespace {

// The group the crease and WriteGroup rows use: band07, in the middle of
// the grid, so both of its long borders run along other bands.
constexpr int kBand = 7;

struct Options {
  std::string dataDir;
  std::string pluginPath = KVL_PLUGIN_PATH;
  int runs = 7;
  std::set<std::string> sections = {"read", "cores", "typical", "write", "lean", "crease", "groups", "fan"};
};

struct DataFile {
  const char* name;
  const char* label;
  std::uint64_t grid;  // quads per side
  bool full;           // with vt and vn
};
constexpr DataFile kFull1M = {"quads1m.obj", "1M quads v/vt/vn", 1000, true};
constexpr DataFile kPositions1M = {"quads1m_v.obj", "1M quads v only", 1000, false};
constexpr DataFile kPositions4M = {"quads4m_v.obj", "4M quads v only", 2000, false};
// Typical sizes: grid is the torus's side, not a quad grid's.
constexpr DataFile kTriangles125k = {"tri125k.obj", "125k triangles v only", 250, false};
constexpr DataFile kQuads30k = {"quads30k_vt.obj", "30k quads v/vt", 174, true};

// The runs of one case, gathered from its child reports.
struct Sample {
  std::vector<double> seconds[kMaxSeries];
  double values[kMaxValues] = {};
  long peakKiB = 0;  // highest (peak - base) over the runs
  bool ok = true;
  bool any = false;
  std::string note;

  void Take(const ChildReport& r) {
    if (!r.ok) {
      if (ok) note = r.note;
      ok = false;
      return;
    }
    any = true;
    for (int s = 0; s < kMaxSeries; ++s) {
      seconds[s].insert(seconds[s].end(), r.seconds[s], r.seconds[s] + r.runs[s]);
    }
    std::copy(r.values, r.values + kMaxValues, values);
    peakKiB = std::max(peakKiB, r.peakKiB - r.baseKiB);
  }
  bool Measured() const { return ok && any; }
  double MedianOf(int series = 0) const { return Median(seconds[series]); }
};

// Median of the per-run sums of two series of one sample.
double MedianOfSum(const Sample& s, int a, int b) {
  std::vector<double> sums;
  for (std::size_t i = 0; i < s.seconds[a].size() && i < s.seconds[b].size(); ++i) {
    sums.push_back(s.seconds[a][i] + s.seconds[b][i]);
  }
  return Median(sums);
}

std::string Seconds(double s) {
  if (s >= 1.0) return Format("%.2f s", s);
  if (s >= 0.001) return Format("%.1f ms", s * 1e3);
  return Format("%.0f µs", s * 1e6);
}

std::string Megabytes(double bytes) { return Format("%.0f MB", bytes / 1e6); }

std::string Ratio(double a, double b, const std::string& against) {
  if (b <= 0) return "";
  const double r = a / b;
  return Format(r < 10 ? "%.2f × " : "%.0f × ", r) + against;
}

std::vector<std::string> gRows;

void Row(const std::string& measure, const std::string& file, const std::string& median,
         const std::string& ratio = "", const std::string& target = "", const std::string& memory = "") {
  gRows.push_back("| " + measure + " | " + file + " | " + median + " | " + ratio + " | " + target + " | " +
                  memory + " |");
}

// The median cell of a case: its time, or why there is none.
std::string MedianCell(const Sample& s, int series = 0) {
  if (s.Measured()) return Seconds(s.MedianOf(series));
  return s.note.rfind("not measured yet", 0) == 0 ? s.note : "failed: " + s.note;
}

std::string PeakCell(const Sample& s) {
  return s.Measured() ? Megabytes(static_cast<double>(s.peakKiB) * 1024.0) : "";
}

std::string PathOf(const Options& o, const DataFile& f) { return o.dataDir + "/" + f.name; }

std::vector<std::string> gNotes;  // printed below the table

void CheckCount(const std::string& what, double ours, double theirs) {
  if (ours != theirs) {
    gNotes.push_back("MISMATCH " + what + ": ours " + Format("%.0f", ours) + ", tinyobjloader " +
                     Format("%.0f", theirs));
  }
}

void ReadSection(const Options& o, const DataFile& file, bool withCommand, bool speedTarget) {
  const std::string path = PathOf(o, file);
  const std::uint64_t faces = file.grid * file.grid;
  const std::uint64_t points = (file.grid + 1) * (file.grid + 1);
  const std::uint64_t extras = file.full ? points : 0;
  Sample floor, storage, tiny, ours, command;
  for (int run = 0; run < o.runs; ++run) {
    Progress(std::string("read ") + file.label, run, o.runs);
    floor.Take(RunInChild([&](ChildReport& r) { MeasureScanFloor(path, r); }));
    storage.Take(RunInChild([&](ChildReport& r) { MeasureStorageFloor(faces, points, extras, extras, r); }));
    tiny.Take(RunInChild([&](ChildReport& r) { MeasureTinyObjLoader(path, r); }));
    ours.Take(RunInChild([&](ChildReport& r) { MeasureModelRead(path, r); }));
    if (withCommand) {
      command.Take(RunInChild([&](ChildReport& r) { MeasureLoadCommand(o.pluginPath, path, r); }));
    }
  }
  const double tFloor = floor.MedianOf();
  const double tTiny = tiny.MedianOf();
  Row("read-and-scan floor (1 MiB chunks, memchr)", file.label, MedianCell(floor), "", "", PeakCell(floor));
  Row("storage floor (fill the model's blocks, no parsing)", file.label, MedianCell(storage), "", "",
      PeakCell(storage));
  Row("tinyobjloader LoadObj", file.label, MedianCell(tiny),
      tiny.Measured() && floor.Measured() ? Ratio(tiny.MedianOf(), tFloor, "floor") : "", "", PeakCell(tiny));
  if (ours.Measured()) {
    const double t = ours.MedianOf();
    Row("OBJModel::read", file.label, Seconds(t),
        Ratio(t, tTiny, "tinyobjloader") + ", " + Ratio(t, tFloor, "floor") + ", " +
            Ratio(t, storage.MedianOf(), "storage floor"),
        speedTarget ? Target(t / tTiny, 0.5) + " (aim 0.25)" : "", PeakCell(ours));
    const double modelBytes = ours.values[2];
    const double peak = static_cast<double>(ours.peakKiB) * 1024.0;
    Row("OBJModel::read peak memory", file.label, Megabytes(peak),
        Ratio(peak, modelBytes, "model storage (" + Megabytes(modelBytes) + ")"),
        Target(peak / modelBytes, 1.10));
    if (tiny.Measured()) {
      CheckCount(std::string(file.label) + " vertices", ours.values[0], tiny.values[0]);
      CheckCount(std::string(file.label) + " faces", ours.values[1], tiny.values[1]);
    }
  } else {
    Row("OBJModel::read", file.label, MedianCell(ours));
  }
  if (!withCommand) return;
  if (command.Measured()) {
    const double t = command.MedianOf();
    std::string ratio = Ratio(t, tTiny, "tinyobjloader");
    if (ours.Measured()) ratio += ", " + Ratio(t, ours.MedianOf(), "OBJModel::read");
    Row("LoadOBJFile (exported command, dlsym)", file.label, Seconds(t), ratio, "", PeakCell(command));
  } else {
    Row("LoadOBJFile (exported command, dlsym)", file.label, MedianCell(command));
  }
}

// The 1M-quad load confined to 1, 2 and 4 CPUs (as taskset would), against
// the reader's single-threaded path on one CPU, interleaved. Each child is
// confined before it loads, so it sizes its threads by what it may use.
void CoresSection(const Options& o, const DataFile& file) {
  const std::string path = PathOf(o, file);
  constexpr int kCpus[] = {1, 2, 4};
  Sample single, reads[3], commands[3];
  std::vector<std::function<void()>> cases = {[&] {
    single.Take(RunInChild([&](ChildReport& r) {
      if (ConfineToCpus(1, r)) MeasureSingleThreadedRead(path, r);
    }));
  }};
  for (int c = 0; c < 3; ++c) {
    cases.push_back([&, c] {
      reads[c].Take(RunInChild([&](ChildReport& r) {
        if (ConfineToCpus(kCpus[c], r)) MeasureModelRead(path, r);
      }));
    });
    cases.push_back([&, c] {
      commands[c].Take(RunInChild([&](ChildReport& r) {
        if (ConfineToCpus(kCpus[c], r)) MeasureLoadCommand(o.pluginPath, path, r);
      }));
    });
  }
  for (int run = 0; run < o.runs; ++run) {
    Progress(std::string("cores ") + file.label, run, o.runs);
    for (std::size_t k = 0; k < cases.size(); ++k) cases[(run + k) % cases.size()]();
  }
  Row("OBJReadModel, every job on the calling thread, 1 CPU", file.label, MedianCell(single));
  if (!single.Measured()) return;
  const double tSingle = single.MedianOf();
  for (int c = 0; c < 3; ++c) {
    const std::string cpus = std::to_string(kCpus[c]) + (kCpus[c] == 1 ? " CPU" : " CPUs");
    if (!reads[c].Measured() || !commands[c].Measured()) {
      Row("OBJModel::read, " + cpus, file.label, MedianCell(reads[c]));
      Row("LoadOBJFile, " + cpus, file.label, MedianCell(commands[c]));
      continue;
    }
    const double t = reads[c].MedianOf();
    const double tCommand = commands[c].MedianOf();
    if (c == 0) {
      Row("OBJModel::read, " + cpus, file.label, Seconds(t), Ratio(t, tSingle, "calling thread only"),
          Target(t / tSingle, 1.10));
      Row("LoadOBJFile, " + cpus, file.label, Seconds(tCommand),
          Ratio(tCommand, tSingle, "calling thread only"));
      continue;
    }
    const double tOne = reads[0].MedianOf();
    const double tOneCommand = commands[0].MedianOf();
    const double target = kCpus[c] == 2 ? 0.55 : 0.33;
    Row("OBJModel::read, " + cpus, file.label, Seconds(t), Ratio(t, tOne, "1 CPU"), Target(t / tOne, target));
    Row("LoadOBJFile, " + cpus, file.label, Seconds(tCommand), Ratio(tCommand, tOneCommand, "1 CPU"),
        Target(tCommand / tOneCommand, target));
  }
  CheckCount(std::string(file.label) + " faces on 1 CPU", reads[0].values[1], single.values[1]);
}

// A model of typical size against tinyobjloader, whole loads, interleaved.
void TypicalSection(const Options& o, const DataFile& file, double target) {
  const std::string path = PathOf(o, file);
  Sample tiny, ours, command;
  const std::function<void()> cases[] = {
      [&] { tiny.Take(RunInChild([&](ChildReport& r) { MeasureTinyObjLoader(path, r); })); },
      [&] { ours.Take(RunInChild([&](ChildReport& r) { MeasureModelRead(path, r); })); },
      [&] { command.Take(RunInChild([&](ChildReport& r) { MeasureLoadCommand(o.pluginPath, path, r); })); }};
  // Each run starts with another case: whatever the case before leaves the
  // machine to do (its pages to free) falls on each side alike.
  for (int run = 0; run < o.runs; ++run) {
    Progress(std::string("read ") + file.label, run, o.runs);
    for (int k = 0; k < 3; ++k) cases[(run + k) % 3]();
  }
  Row("tinyobjloader LoadObj", file.label, MedianCell(tiny), "", "", PeakCell(tiny));
  if (!tiny.Measured() || !ours.Measured()) {
    Row("OBJModel::read", file.label, MedianCell(ours));
    return;
  }
  const double tTiny = tiny.MedianOf();
  const double t = ours.MedianOf();
  Row("OBJModel::read", file.label, Seconds(t), Ratio(t, tTiny, "tinyobjloader"), Target(t / tTiny, target),
      PeakCell(ours));
  if (command.Measured()) {
    const double tCommand = command.MedianOf();
    Row("LoadOBJFile (exported command, dlsym)", file.label, Seconds(tCommand),
        Ratio(tCommand, tTiny, "tinyobjloader"), Target(tCommand / tTiny, target), PeakCell(command));
  } else {
    Row("LoadOBJFile (exported command, dlsym)", file.label, MedianCell(command));
  }
  CheckCount(std::string(file.label) + " vertices", ours.values[0], tiny.values[0]);
  CheckCount(std::string(file.label) + " faces", ours.values[1], tiny.values[1]);
}

void WriteSection(const Options& o) {
  const std::string path = PathOf(o, kFull1M);
  Progress("write and WriteGroup, model of 1M quads v/vt/vn", 0, 1);
  Sample s;
  s.Take(RunInChild([&](ChildReport& r) { MeasureWrites(path, o.dataDir, kBand, o.runs, r); }));
  const std::string label = kFull1M.label;
  if (!s.Measured()) {
    Row("write (whole model, face order)", label, MedianCell(s));
    Row("WriteGroup (band07)", label, MedianCell(s));
    return;
  }
  const double tWrite = s.MedianOf(0), tWriteFloor = s.MedianOf(1);
  const double tGroup = s.MedianOf(2), tGroupFloor = s.MedianOf(3);
  Row("one fwrite of write's bytes (" + Megabytes(s.values[0]) + ")", label, Seconds(tWriteFloor));
  Row("write (whole model, face order)", label, Seconds(tWrite), Ratio(tWrite, tWriteFloor, "fwrite"),
      Target(tWrite / tWriteFloor, 3.0));
  Row("one fwrite of WriteGroup's bytes (" + Megabytes(s.values[1]) + ")", label, Seconds(tGroupFloor));
  Row("WriteGroup (band07)", label, Seconds(tGroup), Ratio(tGroup, tGroupFloor, "fwrite"),
      Target(tGroup / tGroupFloor, 3.0));
}

void LeanSection(const Options& o) {
  const std::string path = PathOf(o, kFull1M);
  const std::string out = o.dataDir + "/out-lean.obj";
  Sample copy, lean;
  for (int run = 0; run < o.runs; ++run) {
    Progress("lean rescale of 1M quads v/vt/vn", run, o.runs);
    copy.Take(RunInChild([&](ChildReport& r) {
      const double t = TimeFileCopy(path, out);
      if (t < 0) return r.Note("copy failed");
      r.Add(0, t);
      r.ok = true;
    }));
    lean.Take(RunInChild([&](ChildReport& r) { MeasureLeanRescale(path, out, r); }));
  }
  std::filesystem::remove(out);
  const std::string label = kFull1M.label;
  Row("file copy (1 MiB chunks)", label, MedianCell(copy), "", "", PeakCell(copy));
  if (lean.Measured() && copy.Measured()) {
    const double t = lean.MedianOf(), floor = copy.MedianOf();
    Row("LeanReadOBJ (scale 2) + LeanWriteOBJ", label, Seconds(t), Ratio(t, floor, "copy"),
        Target(t / floor, 3.0), PeakCell(lean));
  } else {
    Row("LeanReadOBJ (scale 2) + LeanWriteOBJ", label, MedianCell(lean));
  }
}

void CreaseSection(const Options& o) {
  Sample small, large;
  for (int run = 0; run < o.runs; ++run) {
    Progress("LinkVertsToFaces + crease of band07, 1M and 4M quads", run, o.runs);
    small.Take(RunInChild([&](ChildReport& r) { MeasureCrease(PathOf(o, kPositions1M), kBand, r); }));
    large.Take(RunInChild([&](ChildReport& r) { MeasureCrease(PathOf(o, kPositions4M), kBand, r); }));
  }
  struct Part {
    const char* what;
    int a, b;  // series summed; b < 0 for a single series
  };
  const Part parts[] = {{"LinkVertsToFaces", 0, -1},
                        {"crease of band07 (Mesh3D_CreaseGroupsFromOBJ)", 1, -1},
                        {"LinkVertsToFaces + crease of band07", 0, 1}};
  for (const Part& part : parts) {
    if (!small.Measured() || !large.Measured()) {
      Row(part.what, kPositions1M.label, MedianCell(small));
      Row(part.what, kPositions4M.label, MedianCell(large));
      continue;
    }
    const auto median = [&](const Sample& s) {
      return part.b < 0 ? s.MedianOf(part.a) : MedianOfSum(s, part.a, part.b);
    };
    const double t1 = median(small), t4 = median(large);
    const std::string memory1 = part.a == 0 ? "links " + Megabytes(small.values[2]) : "";
    const std::string memory4 = part.a == 0 ? "links " + Megabytes(large.values[2]) : "";
    Row(part.what, kPositions1M.label, Seconds(t1), "", "", memory1);
    Row(part.what, kPositions4M.label, Seconds(t4),
        Ratio(t4, t1, "1M") + Format(" (faces × %.2f)", large.values[1] / small.values[1]),
        part.a == 0 && part.b < 0 ? "" : Target(t4 / t1, 4.5), memory4);
  }
  if (small.Measured() && large.Measured()) {
    gNotes.push_back(Format("crease edges of band07: %.0f on 1M", small.values[0]) +
                     Format(", %.0f on 4M", large.values[0]));
  }
}

// ---- shapes: many groups, busy vertices ----

// Whole-model writes of one strip of triangles: 200,000 faces in one group
// each against the same faces in one group (the file then has no "g" line a
// face) and against 20,000 one-face groups (a tenth of the work). In face
// order, the write ExportOBJGroup makes for value 0 and the one the targets
// are for; then by groups, the other form of the same call. The three strips
// of a form run interleaved in one child, many rounds, so that the ratios
// compare writes made under the same conditions; the writes are short, and
// one slow round moves no median.
void GroupsSection(const Options& o) {
  const GroupedStrip strips[] = {{200000, 200000}, {200000, 1}, {20000, 20000}};
  const char* labels[] = {"200,000 one-face groups", "200,000 faces, one group", "20,000 one-face groups"};
  constexpr int kStrips = 3;
  const int rounds = std::min(kMaxRuns, std::max(15, 3 * o.runs));
  for (const bool faceOrder : {true, false}) {
    const std::string what = faceOrder ? "write (whole model, face order)" : "write (whole model, by groups)";
    Progress(what + " of 200,000 and 20,000 one-face groups, interleaved", 0, 1);
    Sample s;
    s.Take(RunInChild(
        [&](ChildReport& r) { MeasureGroupedWrites(strips, kStrips, faceOrder, o.dataDir, rounds, r); }));
    if (!s.Measured()) {
      for (const char* label : labels) Row(what, label, MedianCell(s));
      continue;
    }
    const double many = s.MedianOf(0), one = s.MedianOf(1), tenth = s.MedianOf(2);
    for (int c = 0; c < kStrips; ++c) {
      std::string ratio, target;
      if (c == 0) {
        ratio = Ratio(many, one, "one group") + ", " + Ratio(many, tenth, "20,000 groups");
        if (faceOrder) target = Target(many / one, 6.0) + "; " + Target(many / tenth, 15.0);
      }
      Row(what + ", " + Megabytes(s.values[c]), labels[c], Seconds(s.MedianOf(c)), ratio, target);
    }
    if (!faceOrder) continue;
    // The spread of the first ratio, round by round.
    std::vector<double> paired;
    for (std::size_t i = 0; i < s.seconds[0].size() && i < s.seconds[1].size(); ++i) {
      paired.push_back(s.seconds[0][i] / s.seconds[1][i]);
    }
    std::sort(paired.begin(), paired.end());
    gNotes.push_back(Format("groups: %.0f interleaved rounds", double(paired.size())) +
                     "; in face order, 200,000 groups against one group round by round:" +
                     Format(" median %.2f ×", Median(paired)) + Format(", from %.2f", paired.front()) +
                     Format(" to %.2f ×", paired.back()));
  }
}

// LinkVertsToFaces and the crease of every other triangle of a fan around one
// vertex, 40,000 against 4,000 triangles; and 200,000 copies of one triangle.
void FanSection(const Options& o) {
  Sample small, large, copies;
  for (int run = 0; run < o.runs; ++run) {
    Progress("links + crease of fans of 4,000 and 40,000 triangles", run, o.runs);
    small.Take(RunInChild([&](ChildReport& r) { MeasureFanCrease(4000, false, 1, r); }));
    large.Take(RunInChild([&](ChildReport& r) { MeasureFanCrease(40000, false, 1, r); }));
    copies.Take(RunInChild([&](ChildReport& r) { MeasureFanCrease(200000, true, 1, r); }));
  }
  const std::string what = "LinkVertsToFaces + crease of every other triangle";
  Row(what, "fan of 4,000 triangles",
      small.Measured() ? Seconds(MedianOfSum(small, 0, 1)) : MedianCell(small));
  if (small.Measured() && large.Measured()) {
    const double t = MedianOfSum(large, 0, 1), t4 = MedianOfSum(small, 0, 1);
    Row(what, "fan of 40,000 triangles", Seconds(t), Ratio(t, t4, "4,000") + " (faces × 10)",
        Target(t / t4, 15.0));
  } else {
    Row(what, "fan of 40,000 triangles", MedianCell(large));
  }
  Row(what, "200,000 copies of one triangle",
      copies.Measured() ? Seconds(MedianOfSum(copies, 0, 1)) : MedianCell(copies));
  if (small.Measured() && large.Measured() && copies.Measured()) {
    gNotes.push_back(Format("crease pairs: %.0f on the fan of 4,000", small.values[0]) +
                     Format(", %.0f on 40,000", large.values[0]) +
                     Format(", %.0f (the largest count) on the copies", copies.values[0]));
  }
}

std::string CpuName() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (f == nullptr) return "unknown CPU";
  char line[512];
  std::string name = "unknown CPU";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "model name", 10) == 0) {
      const char* colon = std::strchr(line, ':');
      if (colon != nullptr) name = colon + 2;
      if (!name.empty() && name.back() == '\n') name.pop_back();
      break;
    }
  }
  std::fclose(f);
  return name;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  const bool taken = TakeBenchOptions(argc, argv,
                                      {
                                          {"--data", [&o](const char* v) { o.dataDir = v; }},
                                          {"--runs", [&o](const char* v) { o.runs = std::atoi(v); }},
                                          {"--plugin", [&o](const char* v) { o.pluginPath = v; }},
                                          {"--sections",
                                           [&o](const char* v) {
                                             o.sections.clear();
                                             std::stringstream list(v);
                                             std::string name;
                                             while (std::getline(list, name, ',')) o.sections.insert(name);
                                           }},
                                      });
  return taken && !o.dataDir.empty() && o.runs >= 1 && o.runs <= kMaxRuns;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: obj_bench --data DIR [--runs N (1..%d)] [--plugin LIB]"
                 " [--sections read,cores,typical,write,lean,crease,groups,fan]\n",
                 kMaxRuns);
    return 2;
  }
  std::printf("Machine: %s, %u threads; medians of %d runs; MB = 10^6 bytes.\n\n", CpuName().c_str(),
              std::thread::hardware_concurrency(), o.runs);
  for (const DataFile& f : {kFull1M, kPositions1M, kPositions4M, kTriangles125k, kQuads30k}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(PathOf(o, f), ec);
    if (ec) {
      std::fprintf(stderr, "obj_bench: missing %s (run scripts/bench)\n", PathOf(o, f).c_str());
      return 1;
    }
    std::printf("- %s: %s, %s\n", f.name, f.label, Megabytes(double(size)).c_str());
    // Warm the page cache so that no run pays for the disk.
    RunInChild([&](ChildReport& r) { MeasureScanFloor(PathOf(o, f), r); });
  }
  std::printf("\n");

  if (o.sections.count("read")) {
    ReadSection(o, kFull1M, /*withCommand=*/true, /*speedTarget=*/true);
    ReadSection(o, kPositions1M, false, false);
    ReadSection(o, kPositions4M, false, false);
  }
  if (o.sections.count("cores")) CoresSection(o, kFull1M);
  if (o.sections.count("typical")) {
    TypicalSection(o, kTriangles125k, 0.7);
    TypicalSection(o, kQuads30k, 0.8);
  }
  if (o.sections.count("write")) WriteSection(o);
  if (o.sections.count("lean")) LeanSection(o);
  if (o.sections.count("crease")) CreaseSection(o);
  if (o.sections.count("groups")) GroupsSection(o);
  if (o.sections.count("fan")) FanSection(o);

  std::printf("| Measure | File | Median | Ratio | Target | Peak memory added |\n");
  std::printf("|---|---|---:|---|---|---:|\n");
  for (const std::string& row : gRows) std::printf("%s\n", row.c_str());
  if (!gNotes.empty()) {
    std::printf("\n");
    for (const std::string& check : gNotes) std::printf("- %s\n", check.c_str());
  }
  return 0;
}
