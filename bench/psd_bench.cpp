// PSD speed and memory: the whole-file readers against stb_image and a
// read-and-fill floor, the layered writer against one write of its bytes,
// and kvlhost psd-layers against a cp of the file it wrote.
//
//   psd_bench --data DIR --host KVLHOST [--runs N] [--only reads|writes|threads]
//
// --only threads times the readers with helper threads refused and forced
// on, on files from 256 x 256 to 4096 x 4096 (written under DIR once): the
// measurement behind the readers' helper threshold. It runs only when asked.
// Writes its files under DIR once: four 8192 x 8192 files (RGB and RGBA, raw
// and run-length, each with one layer holding the image and the merged image
// after it, as ImageMagick lays them out) and three 4096 x 4096 PPM layers.
// In-process rows run in a forked child, the cases interleaved run by run;
// the peak memory of each reader is a child of its own that loads once.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bitmap/BitMap.h"
#include "bitmap/BitMapBands.h"
#include "bitmap/psd/PSDFile.h"
#include "bitmap/psd/read/PSDReadBands.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PSD
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 8192;
constexpr int kLayerSide = 4096;

// --------------------------------------------------------------------------
// Test images: red in steps of 16 columns (repeat runs), green noise
// (literal runs), blue in bands of 8 rows (one repeat run a row), alpha
// opaque with a noisy band.

std::uint8_t Sample(int c, int x, int y, int seed = 0) {
  const std::uint32_t h = (static_cast<std::uint32_t>(x) * 2654435761u) ^
                          (static_cast<std::uint32_t>(y) * 40503u) ^
                          (static_cast<std::uint32_t>(seed) * 977u);
  switch (c) {
    case 0:
      return static_cast<std::uint8_t>(x / 16 + y + seed);
    case 1:
      return static_cast<std::uint8_t>(h >> 13);
    case 2:
      return static_cast<std::uint8_t>(y / 8 + seed * 31);
    default:
      return (y % 512) < 64 ? static_cast<std::uint8_t>(h >> 7) : 255;
  }
}

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// PackBits: runs of three or more equal bytes repeat, the rest are literals.
void PackRow(const std::uint8_t* row, int n, Bytes& out) {
  int i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(1 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    int start = i, length = 0;
    while (i < n && length < 128) {
      if (i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++length;
    }
    out.push_back(static_cast<std::uint8_t>(length - 1));
    out.insert(out.end(), row + start, row + start + length);
  }
}

// One channel's rows: raw samples, or the run-length rows with their counts.
void ChannelRows(int c, bool packBits, int side, Bytes& data, std::vector<std::uint16_t>& counts) {
  Bytes row(side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) row[x] = Sample(c, x, y);
    if (!packBits) {
      data.insert(data.end(), row.begin(), row.end());
      continue;
    }
    const std::size_t before = data.size();
    PackRow(row.data(), side, data);
    counts.push_back(static_cast<std::uint16_t>(data.size() - before));
  }
}

bool WriteWhole(const std::string& path, const std::vector<const Bytes*>& parts) {
  const std::string partial = path + ".part";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = true;
  for (const Bytes* p : parts) ok = ok && std::fwrite(p->data(), 1, p->size(), out) == p->size();
  return std::fclose(out) == 0 && ok && std::rename(partial.c_str(), path.c_str()) == 0;
}

// Header, empty colour data and resources, a layer section with one layer of
// the whole image (its channels stored as the merged image is), the merged
// image.
bool WriteTestFile(const std::string& path, int channels, bool packBits, int side = kSide) {
  Bytes head = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  Put16(head, static_cast<unsigned>(channels));
  Put32(head, side);
  Put32(head, side);
  Put16(head, 8);
  Put16(head, 3);
  Put32(head, 0);
  Put32(head, 0);
  std::vector<Bytes> data(channels);
  std::vector<std::vector<std::uint16_t>> counts(channels);
  for (int c = 0; c < channels; ++c) ChannelRows(c, packBits, side, data[c], counts[c]);
  const auto channelBytes = [&](int c) { return 2 + (packBits ? 2 * side : 0) + data[c].size(); };

  Bytes record;
  for (int i = 0; i < 2; ++i) Put32(record, 0);  // top, left
  Put32(record, side);
  Put32(record, side);
  Put16(record, static_cast<unsigned>(channels));
  for (int c = 0; c < channels; ++c) {
    Put16(record, c == 3 ? 0xFFFFu : static_cast<unsigned>(c));  // alpha as transparency, ID -1
    Put32(record, static_cast<std::uint32_t>(channelBytes(c)));
  }
  for (char ch : std::string("8BIMnorm")) record.push_back(static_cast<std::uint8_t>(ch));
  record.insert(record.end(), {255, 0, 0, 0});
  Put32(record, 12);  // extra data: no mask, no blending ranges, the name "L1" padded
  Put32(record, 0);
  Put32(record, 0);
  record.insert(record.end(), {2, 'L', '1', 0});
  std::uint64_t info = 2 + record.size();
  for (int c = 0; c < channels; ++c) info += channelBytes(c);
  info += info % 2;
  Bytes section;
  Put32(section, static_cast<std::uint32_t>(info + 8));
  Put32(section, static_cast<std::uint32_t>(info));
  Put16(section, 1);
  section.insert(section.end(), record.begin(), record.end());

  std::vector<Bytes> layerChannels(channels);
  for (int c = 0; c < channels; ++c) {
    Put16(layerChannels[c], packBits ? 1 : 0);
    for (std::uint16_t n : counts[c]) Put16(layerChannels[c], n);
  }
  Bytes tail;
  if ((2 + record.size() +
       [&] {
         std::uint64_t s = 0;
         for (int c = 0; c < channels; ++c) s += channelBytes(c);
         return s;
       }()) %
          2 !=
      0) {
    tail.push_back(0);
  }
  Put32(tail, 0);  // global layer mask info
  Put16(tail, packBits ? 1 : 0);
  for (int c = 0; c < channels; ++c) {
    for (std::uint16_t n : counts[c]) Put16(tail, n);
  }
  std::vector<const Bytes*> parts = {&head, &section};
  for (int c = 0; c < channels; ++c) {
    parts.push_back(&layerChannels[c]);
    parts.push_back(&data[c]);
  }
  parts.push_back(&tail);
  for (int c = 0; c < channels; ++c) parts.push_back(&data[c]);
  return WriteWhole(path, parts);
}

bool WriteLayerPPM(const std::string& path, int seed) {
  const std::string header =
      "P6\n" + std::to_string(kLayerSide) + " " + std::to_string(kLayerSide) + "\n255\n";
  Bytes head(header.begin(), header.end());
  Bytes pixels(std::size_t{kLayerSide} * kLayerSide * 3);
  for (int y = 0; y < kLayerSide; ++y) {
    for (int x = 0; x < kLayerSide; ++x) {
      for (int c = 0; c < 3; ++c) pixels[(std::size_t(y) * kLayerSide + x) * 3 + c] = Sample(c, x, y, seed);
    }
  }
  return WriteWhole(path, {&head, &pixels});
}

// --------------------------------------------------------------------------
// The cases

std::uint32_t Observe(const std::uint8_t* bytes, std::int64_t size) {
  std::uint32_t sum = 0;
  for (std::int64_t i = 0; i < size; i += 4099) sum += bytes[i];
  return sum;
}

std::uint32_t sObserved = 0;  // keeps every result observable

bool LoadMerged(const std::string& path) {
  ABitMap map;
  const bool ok = map.LoadPSD(path.c_str(), true, nullptr) == 0;
  if (ok) sObserved += Observe(map.pixels, map.BufferBytes());
  map.Free();
  return ok;
}

bool LoadLayer(const std::string& path) {
  ABitMap map;
  const bool ok = map.LoadPSDLayer(path.c_str(), 0, true) == 0;
  if (ok) sObserved += Observe(map.pixels, map.BufferBytes());
  map.Free();
  return ok;
}

bool LoadStb(const std::string& path) {
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (pixels == nullptr) return false;
  sObserved += Observe(pixels, std::int64_t{w} * h * 4);
  stbi_image_free(pixels);
  return true;
}

// The least a loader of the whole file does: its bytes read with one read
// into a fresh block, and every byte of a fresh map written once.
bool ReadAndFill(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(size));
  std::size_t got = 0;
  while (bytes != nullptr && got < size) {
    const ssize_t n = ::read(fd, bytes + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::size_t mapBytes = std::size_t{kSide} * kSide * 4;
  auto* map = static_cast<std::uint8_t*>(std::malloc(mapBytes));
  const bool ok = got == size && map != nullptr;
  if (ok) {
    std::memset(map, bytes[size / 2], mapBytes);
    sObserved += Observe(map, static_cast<std::int64_t>(mapBytes)) + bytes[size / 3];
  }
  std::free(bytes);
  std::free(map);
  return ok;
}

// Three 4096 x 4096 layers and their merged image, as SavePSDMultiLayered takes them.
struct LayeredMaps {
  ABitMap maps[4];
  LayeredMaps() {
    for (int m = 0; m < 4; ++m) {
      maps[m].Allocate(kLayerSide, kLayerSide, 32);
      for (int y = 0; y < kLayerSide; ++y) {
        for (int x = 0; x < kLayerSide; ++x) {
          std::uint8_t* p = maps[m].pixels + (std::size_t(y) * kLayerSide + x) * 4;
          for (int c = 0; c < 4; ++c) p[c] = Sample(c, x, y, m);
        }
      }
    }
  }
  ~LayeredMaps() {
    for (ABitMap& map : maps) map.Free();
  }
  // A new file is created only through the "!:" form of the path.
  bool Save(const std::string& path) {
    ABitMap* layers[] = {&maps[0], &maps[1], &maps[2]};
    return SavePSDMultiLayered(("!:" + path).c_str(), layers, 3, &maps[3], nullptr, 0) == 0;
  }
};

// One write of bytes as a new file, closed.
bool WriteOnce(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// --------------------------------------------------------------------------
// Whole processes, timed from fork to exit, with the kernel's account of
// the child's peak memory.

struct ProcessRun {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
};

ProcessRun TimeProcess(const std::vector<std::string>& argv) {
  ProcessRun run;
  const double start = Now();
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = Now() - start;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

std::string Ms(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", s * 1000);
  return text;
}

const char* Verdict(double ratio, double target) { return ratio <= target ? "met" : "missed"; }

double MB(double bytes) { return bytes / 1e6; }

// --------------------------------------------------------------------------

bool ReadRows(const std::string& data, int runs) {
  struct File {
    const char* name;
    const char* label;
    int channels;
    bool packBits;
  };
  const File files[] = {{"psd8192-rgb-raw.psd", "8192 x 8192 RGB, raw", 3, false},
                        {"psd8192-rgba-raw.psd", "8192 x 8192 RGBA, raw", 4, false},
                        {"psd8192-rgb-rle.psd", "8192 x 8192 RGB, run-length", 3, true},
                        {"psd8192-rgba-rle.psd", "8192 x 8192 RGBA, run-length", 4, true}};
  std::printf(
      "| Reading (in process) | File | Median | Ratio to stb_image | Ratio to floor | Targets (0.50, 3.00) | "
      "Peak "
      "memory | Memory target (map + file + 10 %%) |\n|---|---|---:|---:|---:|---|---:|---|\n");
  for (const File& f : files) {
    const std::string path = data + "/" + f.name;
    if (!fs::exists(path) && !WriteTestFile(path, f.channels, f.packBits)) {
      std::fprintf(stderr, "psd_bench: cannot write %s\n", path.c_str());
      return false;
    }
    const ChildReport timed = RunInChild([&](ChildReport& report) {
      bool (*const cases[])(const std::string&) = {ReadAndFill, LoadStb, LoadMerged, LoadLayer};
      for (auto* c : cases) c(path);  // the file into the page cache, the code paged in
      for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 4; ++k) {
          const double start = Now();
          if (!cases[k](path)) return report.Note("a reader failed");
          report.Add(k, Now() - start);
        }
      }
      report.ok = true;
    });
    if (!timed.ok) {
      std::fprintf(stderr, "psd_bench: %s: %s\n", path.c_str(), timed.note);
      return false;
    }
    const auto median = [&](int k) {
      return Median(std::vector<double>(timed.seconds[k], timed.seconds[k] + timed.runs[k]));
    };
    const double floor = median(0), stb = median(1);
    const double fileMB = MB(static_cast<double>(fs::file_size(path)));
    const double mapMB = MB(4.0 * kSide * kSide);
    const auto peakOf = [&](bool (*load)(const std::string&)) {
      const ChildReport once = RunInChild([&](ChildReport& report) { report.ok = load(path); });
      return once.ok ? MB(static_cast<double>(once.peakKiB - once.baseKiB) * 1024.0) : -1.0;
    };
    std::printf("| read + memset of the map (floor) | %s | %s |  |  |  | %.0f MB |  |\n", f.label,
                Ms(floor).c_str(), peakOf(ReadAndFill));
    std::printf("| stb_image stbi_load | %s | %s |  |  |  | %.0f MB |  |\n", f.label, Ms(stb).c_str(),
                peakOf(LoadStb));
    const char* names[] = {"ABitMap::LoadPSD", "ABitMap::LoadPSDLayer"};
    bool (*const loads[])(const std::string&) = {LoadMerged, LoadLayer};
    for (int k = 0; k < 2; ++k) {
      const double ours = median(2 + k);
      const double peak = peakOf(loads[k]);
      const double limit = (mapMB + fileMB) * 1.1;
      std::printf("| %s | %s | %s | %.2f | %.2f | %s, %s | %.0f MB | %.0f MB: %s |\n", names[k], f.label,
                  Ms(ours).c_str(), ours / stb, ours / floor, Verdict(ours / stb, 0.5),
                  Verdict(ours / floor, 3.0), peak, limit, peak <= limit ? "met" : "missed");
    }
    std::fflush(stdout);
  }
  return true;
}

bool WriteRows(const std::string& data, const std::string& host, int runs) {
  const std::string out = data + "/psd-layers-out.psd";
  const std::string copy = data + "/psd-layers-copy.psd";
  std::vector<std::string> inputs;
  for (int i = 0; i < 3; ++i) {
    inputs.push_back(data + "/layer4096-" + std::to_string(i) + ".ppm");
    if (!fs::exists(inputs.back()) && !WriteLayerPPM(inputs.back(), i)) return false;
  }
  std::printf(
      "\n| Layered write | Work | Median | Ratio | Target | Peak memory | Memory target (decoded + file + 10 "
      "%%) |\n|---|---|---:|---:|---|---:|---|\n");
  // In process: the writer against one write of the bytes it wrote.
  const ChildReport timed = RunInChild([&](ChildReport& report) {
    LayeredMaps maps;
    const std::string ours = data + "/psd-save-ours.psd", plain = data + "/psd-save-plain.psd";
    if (!maps.Save(ours)) return report.Note("SavePSDMultiLayered failed");
    Bytes bytes(fs::file_size(ours));
    FILE* in = std::fopen(ours.c_str(), "rb");
    const bool read = in != nullptr && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in != nullptr) std::fclose(in);
    if (!read) return report.Note("cannot read the written file");
    for (int r = 0; r < runs + 1; ++r) {
      for (const std::string& p : {ours, plain}) ::unlink(p.c_str());
      double start = Now();
      if (!maps.Save(ours)) return report.Note("SavePSDMultiLayered failed");
      if (r > 0) report.Add(0, Now() - start);
      start = Now();
      if (!WriteOnce(plain, bytes)) return report.Note("the plain write failed");
      if (r > 0) report.Add(1, Now() - start);
    }
    report.values[0] = static_cast<double>(bytes.size());
    for (const std::string& p : {ours, plain}) ::unlink(p.c_str());
    report.ok = true;
  });
  if (!timed.ok) {
    std::fprintf(stderr, "psd_bench: %s\n", timed.note);
    return false;
  }
  const auto median = [&](int k) {
    return Median(std::vector<double>(timed.seconds[k], timed.seconds[k] + timed.runs[k]));
  };
  const double save = median(0), plain = median(1);
  std::printf(
      "| one write() of the file's bytes to a new file | 3 layers of 4096 x 4096, %.0f MB | %s |  |  |  |  "
      "|\n",
      MB(timed.values[0]), Ms(plain).c_str());
  std::printf("| SavePSDMultiLayered (in process) | same file | %s | %.2f | <= 1.30: %s |  |  |\n",
              Ms(save).c_str(), save / plain, Verdict(save / plain, 1.3));

  // Whole processes: kvlhost psd-layers against cp of the file it wrote.
  std::vector<std::string> layersCase = {host, "psd-layers", out};
  layersCase.insert(layersCase.end(), inputs.begin(), inputs.end());
  const std::vector<std::vector<std::string>> cases = {layersCase, {"/bin/cp", out, copy}};
  std::vector<double> seconds[2];
  long peak[2] = {};
  for (const auto& c : cases) TimeProcess(c);
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      ::unlink((k == 0 ? out : copy).c_str());
      const ProcessRun run = TimeProcess(cases[k]);
      if (!run.ok) {
        std::fprintf(stderr, "psd_bench: %s failed\n", cases[k][0].c_str());
        return false;
      }
      seconds[k].push_back(run.seconds);
      peak[k] = std::max(peak[k], run.peakKiB);
    }
  }
  const double layers = Median(seconds[0]), cp = Median(seconds[1]);
  const double fileMB = MB(static_cast<double>(fs::file_size(out)));
  const double decodedMB = MB(3.0 * 4 * kLayerSide * kLayerSide);
  const double peakMB = MB(static_cast<double>(peak[0]) * 1024.0), limit = (decodedMB + fileMB) * 1.1;
  std::printf("| cp of the file (whole process) | %.0f MB | %s |  |  |  |  |\n", fileMB, Ms(cp).c_str());
  std::printf(
      "| kvlhost psd-layers OUT.psd of three 4096 x 4096 PPM layers (whole process) | same file | %s | %.2f "
      "| "
      "<= 1.60: %s | %.0f MB | %.0f MB: %s |\n",
      Ms(layers).c_str(), layers / cp, Verdict(layers / cp, 1.6), peakMB, limit,
      peakMB <= limit ? "met" : "missed");
  for (const std::string& p : {out, copy}) ::unlink(p.c_str());
  return true;
}

// One load of path timed three ways, interleaved run by run: every helper
// refused (the band seam), every helper the rows allow started (the readers'
// tuning seam), the readers' own rule. A sample repeats the load `repeat`
// times and keeps the mean.
ChildReport TimeThreeWays(bool (*load)(const std::string&), const std::string& path, int runs, int repeat) {
  return RunInChild([&](ChildReport& report) {
    load(path);  // the file into the page cache, the code paged in
    for (int r = 0; r < runs; ++r) {
      for (int k = 0; k < 3; ++k) {
        if (k == 0) ABitMap_ArmBandThreadSeam(1);
        if (k == 1) PSDSetReadBytesPerHelper(1);
        const double start = Now();
        bool ok = true;
        for (int i = 0; i < repeat && ok; ++i) ok = load(path);
        report.Add(k, (Now() - start) / repeat);
        PSDSetReadBytesPerHelper(0);
        ABitMap_DisarmBandThreadSeam();
        if (!ok) return report.Note("a reader failed");
      }
    }
    report.ok = true;
  });
}

// Where helper threads start paying for PSD reads: LoadPSD and LoadPSDLayer
// of RGB files of a few sizes, raw and run-length, each load in a child of
// its own. Small loads repeat until a sample lasts a few milliseconds.
bool ThreadRows(const std::string& data, int runs) {
  std::printf(
      "| Reading, helper threads (in process) | File | One thread | Every helper | Ratio | The readers' rule "
      "| "
      "Ratio |\n|---|---|---:|---:|---:|---:|---:|\n");
  const char* names[] = {"ABitMap::LoadPSD", "ABitMap::LoadPSDLayer"};
  bool (*const loads[])(const std::string&) = {LoadMerged, LoadLayer};
  for (const bool packBits : {false, true}) {
    const char* kind = packBits ? "run-length" : "raw";
    for (const int side : {256, 512, 724, 1024, 1448, 2048, 4096}) {
      const std::string path = data + "/psd-threads-" + std::to_string(side) + "-" + kind + ".psd";
      if (!fs::exists(path) && !WriteTestFile(path, 3, packBits, side)) {
        std::fprintf(stderr, "psd_bench: cannot write %s\n", path.c_str());
        return false;
      }
      const int repeat = std::max(1, (4096 / side) * (4096 / side) / 4);
      for (int l = 0; l < 2; ++l) {
        const ChildReport timed = TimeThreeWays(loads[l], path, runs, repeat);
        if (!timed.ok) {
          std::fprintf(stderr, "psd_bench: %s: %s\n", path.c_str(), timed.note);
          return false;
        }
        double median[3];
        for (int k = 0; k < 3; ++k) {
          median[k] = Median(std::vector<double>(timed.seconds[k], timed.seconds[k] + timed.runs[k]));
        }
        std::printf("| %s | %d x %d RGB, %s, %.1f MB map | %.3f ms | %.3f ms | %.2f | %.3f ms | %.2f |\n",
                    names[l], side, side, kind, MB(4.0 * side * side), median[0] * 1000, median[1] * 1000,
                    median[1] / median[0], median[2] * 1000, median[2] / median[0]);
      }
      std::fflush(stdout);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = "bench/data", host;
  int runs = 7;
  bool reads = true, writes = true, threads = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
    if (std::strcmp(argv[i], "--host") == 0) host = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::clamp(std::atoi(argv[i + 1]), 1, kMaxRuns - 1);
    if (std::strcmp(argv[i], "--only") == 0) {
      reads = std::strcmp(argv[i + 1], "reads") == 0;
      writes = std::strcmp(argv[i + 1], "writes") == 0;
      threads = std::strcmp(argv[i + 1], "threads") == 0;
    }
  }
  if (writes && host.empty()) {
    std::fprintf(stderr, "psd_bench: the layered-write rows need --host KVLHOST\n");
    return 1;
  }
  fs::create_directories(data);
  if (reads && !ReadRows(data, runs)) return 1;
  if (writes && !WriteRows(data, host, runs)) return 1;
  if (threads && !ThreadRows(data, runs)) return 1;
  return sObserved == 0xFFFFFFFFu ? 2 : 0;
}
