/*
 * Makes a repeatable test texture, reads it back in the host's pixel layout, and times the
 * plug-in's thumbnail command, plain memory copies of the same pixels, and whole external
 * programs. WriteTexturePpm and ReadPpmAsHostPixels agree on binary PPM with a maximum of 255. The
 * two Measure functions load their pixels first and mark the memory base afterwards, so the input
 * is not counted as growth. TimeProcess stands apart: it spawns a command and returns its wall
 * time.
 */
#include "bench/BenchTexture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/Commands.h"
#include "plugin/HostRecords.h"

// POSIX leaves this declaration to the program; passing it on gives a spawned command our own
// environment.
extern char** environ;

namespace {

// A small, fixed generator: the same texture on every machine.
std::uint32_t NextNoise(std::uint32_t& state) {
  // The state must not start at 0, because shifts and xors would keep it there for ever.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// The noise adds -1, 0 or 1: a smooth value of 100.7 with noise 5 becomes 101.7 and is stored as
// 101. The clamp has to come before the cast, since converting a double outside the byte's range
// is undefined.
std::uint8_t Channel(double smooth, std::uint32_t noise) {
  const double v = smooth + static_cast<double>(noise % 3) - 1.0;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

bool WriteTexturePpm(const std::string& path, int side) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", side, side);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3);
  std::uint32_t state = 2463534242u;
  // One full turn (2 pi) over the side, so the sine patterns repeat seamlessly at the edges
  // whatever the size.
  const double k = 6.283185307179586 / side;
  bool ok = true;
  for (int y = 0; y < side && ok; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * 3];
      // The generator advances once per channel, in this order; reordering the three lines would
      // change the texture.
      p[0] = Channel(128 + 100 * std::sin(3 * x * k) * std::cos(2 * y * k), NextNoise(state));
      p[1] = Channel(128 + 90 * std::sin((x + 2 * y) * k), NextNoise(state));
      // The ramp peaks at 64 + 0.02 * 8999 = 243.98, so even with noise it stays below the clamp.
      p[2] = Channel(64 + 0.02 * ((x * 7 + y * 3) % 9000), NextNoise(state));
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // fclose stands first so that the file is closed even after a failed row; a failing close also
  // makes the result false.
  return std::fclose(f) == 0 && ok;
}

std::vector<std::uint8_t> ReadPpmAsHostPixels(const std::string& path, int& width, int& height) {
  std::vector<std::uint8_t> pixels;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return pixels;
  int maxval = 0;
  // fgetc takes exactly the one blank after 255. A trailing space in the format would also swallow
  // any first pixel bytes that happen to look like blanks.
  if (std::fscanf(f, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255 || width <= 0 ||
      height <= 0 || std::fgetc(f) == EOF) {
    std::fclose(f);
    return pixels;
  }
  // Widened before multiplying, so that large sides do not overflow int.
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> rgb(count * 3);
  const bool read = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
  std::fclose(f);
  if (!read) return pixels;
  pixels.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    // Three bytes become four, with a constant 255 in front: 10, 20, 30 turns into 255, 10, 20,
    // 30.
    pixels[4 * i] = 255;
    std::memcpy(&pixels[4 * i + 1], &rgb[3 * i], 3);
  }
  return pixels;
}

void MeasureSaveThumbnail(const std::string& pluginPath, const std::string& texture, const std::string& out,
                          int size, ChildReport& report) {
  void* plugin = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return report.Note(std::string("dlopen: ") + dlerror());
  using Command = float (*)(KVL_COMMAND_PARAMS);
  const auto save = reinterpret_cast<Command>(dlsym(plugin, "SaveTextureThumbnail"));
  if (save == nullptr) return report.Note("no SaveTextureThumbnail");
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels = ReadPpmAsHostPixels(texture, width, height);
  // The record stores its sides as 16-bit signed numbers, so 32767 is the largest that survives
  // the casts below.
  if (pixels.empty() || width > 32767 || height > 32767) return report.Note("cannot read " + texture);

  AMem store{};
  // The record borrows the vector's memory; pixels must stay unchanged in size until the command
  // returns.
  store.data = pixels.data();
  ABMap record{};
  record.pixelStore = &store;
  record.bitsPerPixel = 32;
  record.storedWidth = static_cast<std::int16_t>(width);
  record.storedHeight = static_cast<std::int16_t>(height);
  HostContext ctx{};
  ctx.currentBitmap = &record;
  const std::string path = "!:" + out;
  MarkMemoryBase(report);
  const double start = Now();
  const float result = save(path.c_str(), size, nullptr, 0, nullptr, 0, &ctx);
  report.Add(0, Now() - start);
  report.values[0] = result;
  report.values[1] = static_cast<double>(pixels.size());
  // Here only exactly 0 is a success, unlike LoadOBJFile, where any result from 0 up passes.
  if (result != 0.0f) return report.Note("SaveTextureThumbnail returned " + std::to_string(result));
  report.ok = true;
}

void MeasureTextureCopy(const std::string& texture, ChildReport& report) {
  int width = 0, height = 0;
  const std::vector<std::uint8_t> pixels = ReadPpmAsHostPixels(texture, width, height);
  if (pixels.empty()) return report.Note("cannot read " + texture);
  const std::size_t bytes = pixels.size();
  auto* fresh = static_cast<std::uint8_t*>(std::malloc(bytes));
  auto* warm = static_cast<std::uint8_t*>(std::malloc(bytes));
  if (fresh == nullptr || warm == nullptr) return report.Note("out of memory");
  // Touches every page of warm in advance, so that its copy measures bandwidth alone, while the
  // copy into fresh, not yet written, also pays for page faults.
  std::memset(warm, 1, bytes);
  MarkMemoryBase(report);
  double start = Now();
  std::memcpy(fresh, pixels.data(), bytes);
  report.Add(0, Now() - start);
  start = Now();
  std::memcpy(warm, pixels.data(), bytes);
  report.Add(1, Now() - start);
  // Keep the copies from being optimised away.
  const auto touched = fresh[bytes / 2] + warm[bytes / 3];
  // Multiplying by 0.0 uses the copied bytes without changing the figure, which stays the byte
  // count.
  report.values[0] = static_cast<double>(bytes) + static_cast<double>(touched) * 0.0;
  std::free(fresh);
  std::free(warm);
  report.ok = true;
}

double TimeProcess(const std::vector<std::string>& argv) { return TimeProcess(argv, nullptr); }

// argv must name at least the program, and its strings must live through the spawn, because args
// only points into them. The extra null ends the list, as the exec family requires.
double TimeProcess(const std::vector<std::string>& argv, double* peakMB) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Discards the command's output, so that a slow terminal does not enter the time.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const double start = Now();
  // Returns an error number instead of setting errno, and looks the program up in PATH.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1.0;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, not the sum over all children reaped so far.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds = Now() - start;
  // Linux gives ru_maxrss in KiB: 250000 becomes 256 MB. It is stored even when the command fails.
  if (peakMB != nullptr) *peakMB = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
  // A nonzero exit status or death by a signal gives -1, so a failed command cannot pass for a
  // fast one.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}
