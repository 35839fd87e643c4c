// pixel_bench: times the ABitMap pixel operations on 8192 x 8192 maps and
// the sampling lookups at 10 million random points, each against a floor
// measured in the same run, and prints one Markdown table.
//
//   pixel_bench [--runs N] [--points N] [--sections maps,lookups] [--only NAME] [--huge-pages on|off]
//
// --only keeps the lookup rows whose name contains NAME.
//
// Whole-map operations are compared with a memcpy of as many bytes as they
// read and write (a memcpy of B bytes reads B and writes B); the lookups with
// a plain bilinear lookup written here, with the same arithmetic but no wrap
// and no 9-sample kernel, over the same points. Floor and operation run
// interleaved, run after run, so drift on a shared machine touches both.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchMeasure.h"
#include "bitmap/BitMap.h"
#include "bitmap/BitMapCpu.h"
#include "geometry/Point3D.h"

namespace {

constexpr int kSide = 8192;
constexpr double kMapBytes = double{kSide} * kSide * 4;

struct Options {
  int runs = 7;
  int points = 10'000'000;
  bool maps = true;
  bool lookups = true;
  bool hugePages = false;
  std::string only;  // lookup rows whose name holds this, when not empty
};

bool gHugePages = false;

// A map whose buffer is filled with pseudo-random bytes (and so touched).
struct BenchMap {
  ABitMap map;
  BenchMap(int bits, std::uint64_t seed) {
    if (map.Allocate(kSide, kSide, bits) == nullptr) {
      std::fprintf(stderr, "cannot allocate a %d-bit map\n", bits);
      std::exit(1);
    }
    if (gHugePages) {
      // Whole 2 MiB pages inside the buffer, so random lookups are not
      // dominated by page-table walks (both sides of a ratio use the map).
      const auto base = reinterpret_cast<std::uintptr_t>(map.pixels);
      const auto start = ((base + 4095) & ~std::uintptr_t{4095}) - base;
      const auto end =
          ((base + static_cast<std::uintptr_t>(map.BufferBytes())) & ~std::uintptr_t{4095}) - base;
      if (end > start) madvise(map.pixels + start, end - start, MADV_HUGEPAGE);
    }
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    const std::int64_t words = map.BufferBytes() / 8;
    for (std::int64_t i = 0; i < words; ++i) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      std::memcpy(map.pixels + i * 8, &s, 8);
    }
  }
  ~BenchMap() { map.Free(); }
};

double Time(const std::function<void()>& fn) {
  const double start = Now();
  fn();
  return Now() - start;
}

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
  return text;
}

struct Row {
  std::string measure;
  std::string floor;
  double floorSeconds;
  double seconds;
  double target;
};

std::vector<Row> gRows;

// Runs floor and op interleaved; the floor is scaled by floorScale.
void Measure(const Options& o, const std::string& name, const std::string& floorName, double floorScale,
             double target, const std::function<void()>& floor, const std::function<void()>& op) {
  std::vector<double> f, t;
  op();  // warm
  for (int r = 0; r < o.runs; ++r) {
    f.push_back(Time(floor) * floorScale);
    t.push_back(Time(op));
  }
  gRows.push_back({name, floorName, Median(f), Median(t), target});
  std::fprintf(stderr, "%-40s %10s %10s\n", name.c_str(), Ms(Median(t)).c_str(), Ms(Median(f)).c_str());
}

volatile long gSink;

void WholeMapRows(const Options& o) {
  BenchMap a(32, 1), b(32, 2), c(32, 3);
  const auto memcpyFloor = [&] {
    std::memcpy(c.map.pixels, b.map.pixels, static_cast<std::size_t>(kMapBytes));
  };
  // Traffic of each operation in units of one memcpy of the map (read + write).
  const auto row = [&](const char* name, double maps, double target, const std::function<void()>& op) {
    char floorName[64];
    std::snprintf(floorName, sizeof floorName, "memcpy of %.0f MiB", maps * kMapBytes / 1048576.0);
    Measure(o, name, floorName, maps, target, memcpyFloor, op);
  };
  // Reads a and writes a: one map read and one written.
  row("Paint", 0.5, 2, [&] { a.map.Paint(0x11223344ll); });
  row("Darken", 1, 2, [&] { a.map.Darken(); });
  row("Mask_And", 1, 2, [&] { a.map.Mask_And(0x7F7F7F7Fll); });
  row("InvertAlphaRGBA", 1, 2, [&] { a.map.InvertAlphaRGBA(); });
  row("FlipVert", 1, 2, [&] { a.map.FlipVert(); });
  row("BlendQtrIntensiy", 1.5, 2, [&] { a.map.BlendQtrIntensiy(b.map); });
  row("BltTo", 1, 2, [&] { b.map.BltTo(a.map, 0, 0); });
  row("BltTransparentTo (opacity 40000)", 1.5, 2, [&] { b.map.BltTransparentTo(a.map, 0, 0, 40000); });
  row("BltToAutoOpacity", 1.5, 2, [&] { b.map.BltToAutoOpacity(a.map); });
  std::memcpy(a.map.pixels, b.map.pixels, static_cast<std::size_t>(kMapBytes));
  row("IsEqual (equal maps)", 1, 2, [&] { gSink = a.map.IsEqual(b.map, false); });
  row("IsEqual colourOnly (equal maps)", 1, 2, [&] { gSink = a.map.IsEqual(b.map, true); });
  row("MinValue32", 0.5, 2, [&] { gSink = a.map.MinValue32(0x7FFFFFFF); });
  row("Compare (equal maps)", 1, 6, [&] { gSink = a.map.Compare(b.map); });
  a.map.InvertAlphaRGBA();
  a.map.Mask_Add(0x01010101ul);
  row("Compare (maps differing everywhere)", 1, 6, [&] { gSink = a.map.Compare(b.map); });
  row("Normalize", 1, 6, [&] { a.map.Normalize(); });
}

// ---- Lookups -----------------------------------------------------------------

inline std::int64_t Times(std::int64_t f, std::int64_t d) { return (f * d) >> 16; }

// The plain lookups: the arithmetic of each form, with coordinates already
// inside the map and one cell per point.
struct Plain {
  const ABitMap& m;
  std::int64_t fx, fy;
  std::int64_t x0, y0;
  Plain(const ABitMap& map, std::int32_t x, std::int32_t y)
      : m(map), fx(x & 0xFFFF), fy(y & 0xFFFF), x0(x >> 16), y0(y >> 16) {}
  const std::uint8_t* At(std::int64_t dx, std::int64_t dy, int bytes) const {
    return m.pixels + ((y0 + dy) * m.width + x0 + dx) * bytes;
  }
  std::int64_t Bilinear(std::int64_t tl, std::int64_t tr, std::int64_t bl, std::int64_t br) const {
    const std::int64_t l = tl + Times(fy, bl - tl), r = tr + Times(fy, br - tr);
    return l + Times(fx, r - l);
  }
};

std::int64_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

long Plain8(const ABitMap& m, std::int32_t x, std::int32_t y) {
  const Plain p(m, x, y);
  const std::int64_t tl = *p.At(0, 0, 1), tr = *p.At(1, 0, 1), bl = *p.At(0, 1, 1), br = *p.At(1, 1, 1);
  const std::int64_t l = 256 * tl + (((bl - tl) * p.fy) >> 8), r = 256 * tr + (((br - tr) * p.fy) >> 8);
  return static_cast<long>(l + Times(p.fx, r - l));
}

long Plain16(const ABitMap& m, std::int32_t x, std::int32_t y) {
  const Plain p(m, x, y);
  std::uint16_t s[4];
  std::memcpy(&s[0], p.At(0, 0, 2), 2);
  std::memcpy(&s[1], p.At(1, 0, 2), 2);
  std::memcpy(&s[2], p.At(0, 1, 2), 2);
  std::memcpy(&s[3], p.At(1, 1, 2), 2);
  return static_cast<long>(p.Bilinear(s[0], s[1], s[2], s[3]));
}

long Plain32(const ABitMap& m, std::int32_t x, std::int32_t y) {
  const Plain p(m, x, y);
  const auto v = [&](int dx, int dy) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(Be32(p.At(dx, dy, 4))));
  };
  const std::int64_t tl = v(0, 0), tr = v(1, 0), bl = v(0, 1), br = v(1, 1);
  return static_cast<long>(tl + Times(p.fy, bl - tl) + Times(p.fx, tr - tl) +
                           Times((p.fx * p.fy) >> 16, tl + br - tr - bl));
}

long PlainMRGB(const ABitMap& m, std::int32_t x, std::int32_t y) {
  const Plain p(m, x, y);
  const std::int64_t q[4] = {Be32(p.At(0, 0, 4)), Be32(p.At(1, 0, 4)), Be32(p.At(0, 1, 4)),
                             Be32(p.At(1, 1, 4))};
  long sum = 0;
  for (int shift : {8, 16, 24}) {
    const auto c = [&](int k) { return ((q[k] >> shift) & 0xFF) * 256; };
    sum += static_cast<long>(p.Bilinear(c(0), c(1), c(2), c(3)));
  }
  return sum;
}

long PlainMRGB64(const ABitMap& m, std::int32_t x, std::int32_t y) {
  const Plain p(m, x, y);
  std::int64_t first[4], second[4];
  const std::uint8_t* corners[4] = {p.At(0, 0, 8), p.At(1, 0, 8), p.At(0, 1, 8), p.At(1, 1, 8)};
  for (int k = 0; k < 4; ++k) {
    first[k] = Be32(corners[k]);
    second[k] = Be32(corners[k] + 4);
  }
  long sum = p.Bilinear(first[0] >> 16, first[1] >> 16, first[2] >> 16, first[3] >> 16);
  sum += p.Bilinear(second[0] & 0xFFFF, second[1] & 0xFFFF, second[2] & 0xFFFF, second[3] & 0xFFFF);
  sum += p.Bilinear(second[0] >> 16, second[1] >> 16, second[2] >> 16, second[3] >> 16);
  return 2 * sum - std::int64_t{3} * 65536;
}

long Sum(const APoint3D& v) { return long{v.x.raw} + v.y.raw + v.z.raw; }

void LookupRows(const Options& o) {
  std::mt19937_64 rng(42);
  // Ours: points over [-side, side) in both directions, so half of them wrap;
  // the plain lookups get the same points moved into the map, short of the
  // last column and row.
  std::uniform_int_distribution<std::int32_t> pick(-kSide * 65536, (kSide - 1) * 65536 - 1);
  std::vector<std::int32_t> xs(o.points), ys(o.points), px(o.points), py(o.points);
  for (int i = 0; i < o.points; ++i) {
    xs[i] = pick(rng);
    ys[i] = pick(rng);
    px[i] = xs[i] < 0 ? xs[i] + kSide * 65536 : xs[i];
    py[i] = ys[i] < 0 ? ys[i] + kSide * 65536 : ys[i];
    px[i] = std::min(px[i], (kSide - 1) * 65536 - 1);
    py[i] = std::min(py[i], (kSide - 1) * 65536 - 1);
  }
  using Lookup = std::function<long(std::int32_t, std::int32_t)>;
  const auto row = [&](const std::string& name, const char* floorName,
                       const std::function<long(std::int32_t, std::int32_t)>& plain, const Lookup& ours,
                       const std::vector<std::int32_t>& ox, const std::vector<std::int32_t>& oy) {
    if (!o.only.empty() && name.find(o.only) == std::string::npos) return;
    Measure(
        o, name + " (10M points)", floorName, 1.0, 3,
        [&] {
          long s = 0;
          for (int i = 0; i < o.points; ++i) s += plain(px[i], py[i]);
          gSink = s;
        },
        [&] {
          long s = 0;
          for (int i = 0; i < o.points; ++i) s += ours(ox[i], oy[i]);
          gSink = s;
        });
  };
  {
    BenchMap m(8, 5);
    const ABitMap& b = m.map;
    row(
        "InterpolateZData_FromAlpha8_Wrap", "plain 8-bit bilinear",
        [&](auto x, auto y) { return Plain8(b, x, y); },
        [&](auto x, auto y) { return b.InterpolateZData_FromAlpha8_Wrap(x, y); }, xs, ys);
    row(
        "InterpolateZData_9Samples_FromAlpha8_Wrap", "plain 8-bit bilinear",
        [&](auto x, auto y) { return Plain8(b, x, y); },
        [&](auto x, auto y) { return b.InterpolateZData_9Samples_FromAlpha8_Wrap(x, y); }, xs, ys);
  }
  {
    BenchMap m(16, 6);
    const ABitMap& b = m.map;
    row(
        "InterpolateZData_FromAlpha16_Wrap", "plain 16-bit bilinear",
        [&](auto x, auto y) { return Plain16(b, x, y); },
        [&](auto x, auto y) { return b.InterpolateZData_FromAlpha16_Wrap(x, y); }, xs, ys);
    row(
        "InterpolateZData_9Samples_FromAlpha16_Wrap", "plain 16-bit bilinear",
        [&](auto x, auto y) { return Plain16(b, x, y); },
        [&](auto x, auto y) { return b.InterpolateZData_9Samples_FromAlpha16_Wrap(x, y); }, xs, ys);
  }
  {
    BenchMap m(32, 7);
    const ABitMap& b = m.map;
    // The clamped lookup gets in-map points: outside, it reads one cell only.
    row(
        "InterpolateZData_Safe", "plain 32-bit bilinear", [&](auto x, auto y) { return Plain32(b, x, y); },
        [&](auto x, auto y) { return b.InterpolateZData_Safe(x, y); }, px, py);
    row(
        "InterpolateAPoint3D_FromMRGB_Wrap", "plain 3-channel bilinear",
        [&](auto x, auto y) { return PlainMRGB(b, x, y); },
        [&](auto x, auto y) { return Sum(b.InterpolateAPoint3D_FromMRGB_Wrap(x, y)); }, xs, ys);
  }
  {
    BenchMap m(64, 8);
    const ABitMap& b = m.map;
    row(
        "InterpolateNormal_FromMRGB64_Wrap", "plain 64-bit 3-channel bilinear",
        [&](auto x, auto y) { return PlainMRGB64(b, x, y); },
        [&](auto x, auto y) { return Sum(b.InterpolateNormal_FromMRGB64_Wrap(x, y)); }, xs, ys);
    row(
        "InterpolateAPoint3D_FromMRGB64_Wrap", "plain 64-bit 3-channel bilinear",
        [&](auto x, auto y) { return PlainMRGB64(b, x, y); },
        [&](auto x, auto y) { return Sum(b.InterpolateAPoint3D_FromMRGB64_Wrap(x, y)); }, xs, ys);
  }
}

void PrintTable() {
  // KVL_DISABLE_SIMD=1 gives the portable path's figures.
  std::printf("Pixel path: %s\n\n", kvlpixels::PixelPathName());
  std::printf("| Measure | Median | Floor (same run) | Ratio | Target |\n|---|---:|---|---:|---|\n");
  for (const Row& r : gRows) {
    const double ratio = r.seconds / r.floorSeconds;
    std::printf("| %s | %s | %s: %s | %.2f | <= %.0f: %s |\n", r.measure.c_str(), Ms(r.seconds).c_str(),
                r.floor.c_str(), Ms(r.floorSeconds).c_str(), ratio, r.target,
                ratio <= r.target ? "met" : "NOT met");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") o.runs = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--points") o.points = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--sections") {
      const std::string list = argv[i + 1];
      o.maps = list.find("maps") != std::string::npos;
      o.lookups = list.find("lookups") != std::string::npos;
    }
    if (arg == "--only") o.only = argv[i + 1];
    if (arg == "--huge-pages") o.hugePages = std::string(argv[i + 1]) == "on";
  }
  gHugePages = o.hugePages;
  if (o.maps) WholeMapRows(o);
  if (o.lookups) LookupRows(o);
  PrintTable();
  return 0;
}
