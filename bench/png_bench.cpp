// png_bench: kvlhost psd-export of a photo-like 8192 x 8192 RGBA PSD
// against ImageMagick's convert of the same file to PNG, whole processes,
// with each PNG's size and each process's peak resident memory, and prints
// one Markdown table. It then checks that the PNG kvlhost wrote decodes
// (through libspng, which checks every CRC and the Adler-32) to the pixels
// LoadPSD reads.
//
//   png_bench --data DIR --host KVLHOST [--runs N]
//
// DIR holds photo8192_rgba.psd (scripts/bench makes it once). ImageMagick
// reads only three planes of a flat four-channel file, so its PNG is RGB:
// the like-for-like row is psd-export without --alpha; the --alpha row is
// information. Medians of N runs, the two programs interleaved.
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bench/BenchReport.h"
#include "bench/BenchTexture.h"
#include "bitmap/BitMap.h"

namespace {

struct Options {
  std::string dataDir, hostPath;
  int runs = 5;
};

struct Case {
  std::vector<double> seconds, peaks;
  bool ok = true;
  double bytes = 0;

  void Take(double s, double peak, const std::string& out) {
    if (s < 0) {
      ok = false;
      return;
    }
    seconds.push_back(s);
    peaks.push_back(peak);
    std::error_code ec;
    bytes = static_cast<double>(std::filesystem::file_size(out, ec));
  }
  double Time() const { return Median(seconds); }
  double Peak() const { return Median(peaks); }
};

std::string Seconds(double s) { return s >= 1.0 ? Format("%.2f s", s) : Format("%.0f ms", s * 1e3); }
std::string MB(double bytes) { return Format("%.1f MB", bytes / 1e6); }

// The PNG's pixels against the PSD's merged image as LoadPSD reads it.
std::string CompareWithPSD(const std::string& png, const std::string& psd, int channels) {
  ABitMap map;
  if (map.LoadPSD(psd.c_str(), channels == 4, nullptr) != 0) return "LoadPSD failed";
  std::FILE* file = std::fopen(png.c_str(), "rb");
  spng_ctx* ctx = spng_ctx_new(0);
  std::size_t size = 0;
  std::vector<unsigned char> pixels;
  const int format = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  int status = file == nullptr ? SPNG_EOF : spng_set_png_file(ctx, file);
  if (status == 0) status = spng_decoded_image_size(ctx, format, &size);
  if (status == 0) {
    pixels.resize(size);
    status = spng_decode_image(ctx, pixels.data(), size, format, 0);
  }
  spng_ctx_free(ctx);
  if (file != nullptr) std::fclose(file);
  std::string verdict;
  if (status != 0) {
    verdict = std::string("libspng: ") + spng_strerror(status);
  } else if (size != static_cast<std::size_t>(map.width) * map.height * channels) {
    verdict = "the sizes differ";
  } else {
    std::size_t differing = 0;
    for (std::size_t i = 0, n = static_cast<std::size_t>(map.width) * map.height; i < n; ++i) {
      const unsigned char* p = map.pixels + 4 * i;
      const unsigned char* q = pixels.data() + channels * i;
      differing += q[0] != p[1] || q[1] != p[2] || q[2] != p[3] || (channels == 4 && q[3] != p[0]);
    }
    verdict = differing == 0 ? "identical" : std::to_string(differing) + " pixels differ";
  }
  map.Free();
  return verdict;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const bool taken = TakeBenchOptions(argc, argv,
                                      {
                                          {"--data", [&o](const char* v) { o.dataDir = v; }},
                                          {"--host", [&o](const char* v) { o.hostPath = v; }},
                                          {"--runs", [&o](const char* v) { o.runs = std::atoi(v); }},
                                      });
  if (!taken || o.dataDir.empty() || o.hostPath.empty() || o.runs < 1 || o.runs > kMaxRuns) {
    std::fprintf(stderr, "usage: png_bench --data DIR --host KVLHOST [--runs N (1..%d)]\n", kMaxRuns);
    return 2;
  }
  const std::string psd = o.dataDir + "/photo8192_rgba.psd";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(psd, ec)) {
    std::fprintf(stderr, "png_bench: missing %s (run scripts/bench)\n", psd.c_str());
    return 1;
  }
  const std::string outDir = o.dataDir + "/png-out";
  std::filesystem::create_directories(outDir);
  const std::string magickOut = outDir + "/magick.png", rgbOut = outDir + "/rgb.png",
                    rgbaOut = outDir + "/rgba.png";
  TimeProcess({"cat", psd});  // the page cache, so that no run pays for the disk
  Case magick, rgb, rgba;
  for (int run = 0; run < o.runs; ++run) {
    Progress("psd-export, convert", run, o.runs);
    double peak = 0;
    double s = TimeProcess({"/usr/bin/convert", psd, magickOut}, &peak);
    magick.Take(s, peak, magickOut);
    s = TimeProcess({o.hostPath, "psd-export", psd, rgbOut}, &peak);
    rgb.Take(s, peak, rgbOut);
    s = TimeProcess({o.hostPath, "psd-export", psd, rgbaOut, "--alpha"}, &peak);
    rgba.Take(s, peak, rgbaOut);
  }
  const std::string rgbPixels = rgb.ok ? CompareWithPSD(rgbOut, psd, 3) : "";
  const std::string rgbaPixels = rgba.ok ? CompareWithPSD(rgbaOut, psd, 4) : "";
  const double fileBytes = static_cast<double>(std::filesystem::file_size(psd, ec));
  const double decodedBytes = 8192.0 * 8192.0 * 4;
  const double memoryLimit = (decodedBytes + fileBytes) * 1.1;

  std::printf("Machine: %u threads; medians of %d runs.\n\n", std::thread::hardware_concurrency(), o.runs);
  std::printf("| Measure | Median | PNG | Peak memory | Ratio | Target |\n");
  std::printf("|---|---:|---:|---:|---|---|\n");
  if (!magick.ok) {
    std::printf("| ImageMagick convert IN.psd OUT.png | failed |  |  |  |  |\n");
  } else {
    std::printf("| ImageMagick convert IN.psd OUT.png (RGB) | %s | %s | %.0f MB |  |  |\n",
                Seconds(magick.Time()).c_str(), MB(magick.bytes).c_str(), magick.Peak());
  }
  const auto row = [&](const char* what, const Case& c, const std::string& pixels, bool compared) {
    if (!c.ok) return (void)std::printf("| %s | failed |  |  |  |  |\n", what);
    std::string ratio, target;
    if (compared && magick.ok) {
      const double t = c.Time() / magick.Time(), b = c.bytes / magick.bytes;
      ratio = Format("%.3f × time, ", t) + Format("%.2f × PNG size", b);
      target = Target(t, 0.25) + " time; " + Target(b, 1.3) + " size; ";
    }
    target += Format("≤ %.0f MB: ", memoryLimit / 1e6) + (c.Peak() * 1e6 <= memoryLimit ? "met" : "MISSED") +
              " memory";
    std::printf("| %s | %s | %s | %.0f MB | %s | %s; pixels %s |\n", what, Seconds(c.Time()).c_str(),
                MB(c.bytes).c_str(), c.Peak(), ratio.c_str(), target.c_str(), pixels.c_str());
  };
  row("kvlhost psd-export IN.psd OUT.png (RGB)", rgb, rgbPixels, true);
  row("kvlhost psd-export IN.psd OUT.png --alpha (RGBA)", rgba, rgbaPixels, false);
  std::filesystem::remove_all(outDir);
  return rgbPixels == "identical" && rgbaPixels == "identical" ? 0 : 1;
}
