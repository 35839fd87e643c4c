// PSD reading speed: ABitMap::LoadPSD of an 8192 x 8192 RGBA file, raw and
// run-length encoded, against ImageMagick reading the same file and against
// the floor that only reads the file's bytes and makes one pass over the
// pixels. Every case is a whole process (this program run again with
// --load, --floor, or ImageMagick's convert), timed from fork to exit, its
// peak resident memory taken from the kernel's account of the child.
//
//   psd_bench --data DIR [--runs N]
//
// Writes DIR/psd8192-raw.psd and DIR/psd8192-rle.psd once, then prints one
// Markdown table.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"

namespace {

constexpr int kSide = 8192;

// --------------------------------------------------------------------------
// The test image: red in steps of 16 columns (repeat runs), green noise
// (literal runs), blue in bands of 8 rows (one repeat run a row), alpha
// opaque with a noisy band.

std::uint8_t Sample(int c, int x, int y) {
  const std::uint32_t h =
      (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u);
  switch (c) {
    case 0:
      return static_cast<std::uint8_t>(x / 16 + y);
    case 1:
      return static_cast<std::uint8_t>(h >> 13);
    case 2:
      return static_cast<std::uint8_t>(y / 8);
    default:
      return (y % 512) < 64 ? static_cast<std::uint8_t>(h >> 7) : 255;
  }
}

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// PackBits: runs of three or more equal bytes repeat, the rest are literals.
void PackRow(const std::uint8_t* row, int n, std::vector<std::uint8_t>& out) {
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

bool WriteTestFile(const std::string& path, bool packBits) {
  std::vector<std::uint8_t> file = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  Put16(file, 4);
  Put32(file, kSide);
  Put32(file, kSide);
  Put16(file, 8);
  Put16(file, 3);
  for (int i = 0; i < 3; ++i) Put32(file, 0);
  Put16(file, packBits ? 1 : 0);
  std::vector<std::uint8_t> row(kSide), data;
  std::vector<std::uint16_t> counts;
  for (int c = 0; c < 4; ++c) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) row[x] = Sample(c, x, y);
      if (!packBits) {
        data.insert(data.end(), row.begin(), row.end());
        continue;
      }
      const std::size_t before = data.size();
      PackRow(row.data(), kSide, data);
      counts.push_back(static_cast<std::uint16_t>(data.size() - before));
    }
  }
  for (std::uint16_t count : counts) Put16(file, count);
  const std::string partial = path + ".part";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size() &&
                  std::fwrite(data.data(), 1, data.size(), out) == data.size();
  return std::fclose(out) == 0 && ok && std::rename(partial.c_str(), path.c_str()) == 0;
}

// --------------------------------------------------------------------------
// The child processes' work

int LoadWithLoadPSD(const char* path) {
  ABitMap map;
  if (map.LoadPSD(path, true, nullptr) != 0) return 1;
  // Keep the result observable.
  std::uint32_t sum = 0;
  for (std::int64_t i = 0; i < map.BufferBytes(); i += 4099) sum += map.pixels[i];
  map.Free();
  return sum == 0xFFFFFFFFu ? 2 : 0;
}

// The least a loader does: the file's bytes read with one read, and one pass
// that writes every pixel of a fresh map.
int ReadFloor(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
  const bool read = bytes != nullptr && std::fread(bytes, 1, static_cast<std::size_t>(size), in) ==
                                            static_cast<std::size_t>(size);
  std::fclose(in);
  const std::size_t pixels = static_cast<std::size_t>(kSide) * kSide;
  auto* map = static_cast<std::uint8_t*>(std::malloc(pixels * 4));
  if (!read || map == nullptr) return 1;
  const std::size_t passed = std::min(pixels, static_cast<std::size_t>(size));
  std::memset(map + passed * 4, 0, (pixels - passed) * 4);
  for (std::size_t i = 0; i < passed; ++i) {
    const std::uint8_t b = bytes[i];
    map[4 * i] = b;
    map[4 * i + 1] = b;
    map[4 * i + 2] = b;
    map[4 * i + 3] = b;
  }
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < pixels * 4; i += 4099) sum += map[i];
  std::free(bytes);
  std::free(map);
  return sum == 0xFFFFFFFFu ? 2 : 0;
}

// --------------------------------------------------------------------------
// Timing whole processes

struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
};

Run TimeProcess(const std::vector<std::string>& argv) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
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
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Ms(double s) {
  char text[32];
  std::snprintf(text, sizeof text, s >= 1 ? "%.2f s" : "%.1f ms", s >= 1 ? s : s * 1000);
  return text;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return LoadWithLoadPSD(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return ReadFloor(argv[2]);
  std::string data = "bench/data";
  int runs = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::filesystem::create_directories(data);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::printf("| Measure | File | Median | Ratio | Target | Peak memory |\n|---|---|---:|---|---|---:|\n");
  for (bool packBits : {false, true}) {
    const std::string label = packBits ? "8192 x 8192 RGBA, run-length" : "8192 x 8192 RGBA, raw";
    const std::string path = data + (packBits ? "/psd8192-rle.psd" : "/psd8192-raw.psd");
    if (!std::filesystem::exists(path) && !WriteTestFile(path, packBits)) {
      std::fprintf(stderr, "psd_bench: cannot write %s\n", path.c_str());
      return 1;
    }
    const double fileMB = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    const double mapMB = 4.0 * kSide * kSide / 1e6;
    const std::vector<std::vector<std::string>> cases = {{self, "--floor", path},
                                                         {"/usr/bin/convert", path + "[0]", "rgba:/dev/null"},
                                                         {self, "--load", path}};
    std::vector<double> seconds[3];
    long peak[3] = {};
    for (const auto& c : cases) TimeProcess(c);  // the file into the page cache, libraries loaded
    // Interleaved, so that the machine's drift touches every case alike.
    for (int r = 0; r < runs; ++r) {
      for (int k = 0; k < 3; ++k) {
        const Run run = TimeProcess(cases[k]);
        if (!run.ok) {
          std::fprintf(stderr, "psd_bench: %s failed on %s\n", cases[k][0].c_str(), path.c_str());
          return 1;
        }
        seconds[k].push_back(run.seconds);
        peak[k] = std::max(peak[k], run.peakKiB);
      }
    }
    const double floor = Median(seconds[0]), magick = Median(seconds[1]), ours = Median(seconds[2]);
    const double oursMB = static_cast<double>(peak[2]) * 1024.0 / 1e6;
    const double memoryRatio = oursMB / (fileMB + mapMB);
    std::printf("| read + one pass over the pixels (floor) | %s | %s |  |  | %.0f MB |\n", label.c_str(),
                Ms(floor).c_str(), static_cast<double>(peak[0]) * 1024.0 / 1e6);
    std::printf("| ImageMagick convert FILE[0] rgba:/dev/null | %s | %s |  |  | %.0f MB |\n", label.c_str(),
                Ms(magick).c_str(), static_cast<double>(peak[1]) * 1024.0 / 1e6);
    std::printf(
        "| ABitMap::LoadPSD (whole process) | %s | %s | %s x ImageMagick, %s x floor | <= 0.50: %s; <= 3.00: "
        "%s | %.0f MB |\n",
        label.c_str(), Ms(ours).c_str(), Number(ours / magick).c_str(), Number(ours / floor).c_str(),
        ours / magick <= 0.5 ? "met" : "missed", ours / floor <= 3.0 ? "met" : "missed", oursMB);
    std::printf(
        "| LoadPSD peak memory | %s | %.0f MB | %s x (file %.0f MB + map %.0f MB) | <= 1.05: %s |  |\n",
        label.c_str(), oursMB, Number(memoryRatio).c_str(), fileMB, mapMB,
        memoryRatio <= 1.05 ? "met" : "missed");
    std::fflush(stdout);
  }
  return 0;
}
