// gen_obj: writes a synthetic OBJ model for the benchmarks.
//
//   gen_obj [--positions-only] N OUT.obj
//   gen_obj --closed-triangles N OUT.obj
//   gen_obj --closed-quads-vt N OUT.obj
//
// The model is an N x N grid of quads over a gently curved height field, so
// every float has six decimals and no two coordinates repeat. Each grid point
// is one vertex, one texture coordinate and one normal, so a full corner is
// "a/a/a". The quad rows are split into 16 "g" bands (band00 .. band15);
// every two bands switch the smoothing group, every third pair is "s off";
// two materials of OUT's directory "bench.mtl" alternate every 8 rows.
// --positions-only leaves out the vt/vn lines and writes corners as "a".
//
// The closed models are shaped like the scanned and sculpted models users
// load most: a torus of N x N vertices without groups or materials. With
// --closed-triangles every quad of it is split in two and the file has "v"
// lines and faces "f a b c" only (N = 250: 125k faces, about 4.3 MB); with
// --closed-quads-vt it has "v" and "vt" lines and faces "f a/a b/b c/c d/d"
// (N = 174: 30k faces, about 3 MB).
//
// The output is formatted with std::to_chars into a large buffer: a 1M-quad
// file (about 170 MB) takes a second or two.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kBands = 16;
constexpr int kRowsPerMaterial = 8;
constexpr std::size_t kBufferSize = std::size_t{4} << 20;
constexpr const char* kMaterialNames[2] = {"skin", "cloth"};

// Buffered output with hand-made number formatting.
struct Out {
  std::FILE* file = nullptr;
  std::vector<char> buffer = std::vector<char>(kBufferSize);
  std::size_t used = 0;
  std::size_t total = 0;
  bool failed = false;

  void Flush() {
    if (used > 0 && std::fwrite(buffer.data(), 1, used, file) != used) failed = true;
    total += used;
    used = 0;
  }
  // Room for one more line of at most 256 bytes.
  char* Reserve() {
    if (kBufferSize - used < 256) Flush();
    return buffer.data() + used;
  }
  void Commit(char* end) { used = static_cast<std::size_t>(end - buffer.data()); }
  void Text(std::string_view s) {
    char* p = Reserve();
    std::memcpy(p, s.data(), s.size());
    Commit(p + s.size());
  }
};

char* PutFloat(char* p, double value) {
  *p++ = ' ';
  return std::to_chars(p, p + 32, value, std::chars_format::fixed, 6).ptr;
}

char* PutIndex(char* p, unsigned long value) { return std::to_chars(p, p + 24, value).ptr; }

void PutVector(Out& out, const char* keyword, double x, double y, double z, bool withZ) {
  char* p = out.Reserve();
  const std::size_t n = std::strlen(keyword);
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a line's text, ended by its line feed
  std::memcpy(p, keyword, n);
  p += n;
  p = PutFloat(p, x);
  p = PutFloat(p, y);
  if (withZ) p = PutFloat(p, z);
  *p++ = '\n';
  out.Commit(p);
}

double Height(double x, double y) { return 0.05 * std::sin(3.1 * x) * std::cos(2.3 * y); }

void WriteVectors(Out& out, int n, bool positionsOnly) {
  const double step = 2.0 / n;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = -1.0 + i * step;
      const double y = -1.0 + j * step;
      PutVector(out, "v", x, y, Height(x, y), true);
    }
  }
  if (positionsOnly) return;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      PutVector(out, "vt", double(i) / n, double(j) / n, 0.0, false);
    }
  }
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = -1.0 + i * step;
      const double y = -1.0 + j * step;
      const double dx = 0.05 * 3.1 * std::cos(3.1 * x) * std::cos(2.3 * y);
      const double dy = -0.05 * 2.3 * std::sin(3.1 * x) * std::sin(2.3 * y);
      const double len = std::sqrt(dx * dx + dy * dy + 1.0);
      PutVector(out, "vn", -dx / len, -dy / len, 1.0 / len, true);
    }
  }
}

char* PutCorner(char* p, unsigned long index, bool positionsOnly) {
  *p++ = ' ';
  p = PutIndex(p, index);
  if (positionsOnly) return p;
  *p++ = '/';
  p = PutIndex(p, index);
  *p++ = '/';
  return PutIndex(p, index);
}

// Smoothing group of a band: two bands share one, every third pair has none.
int SmoothingOfBand(int band) {
  const int k = band / 2;
  return k % 3 == 2 ? 0 : k + 1;
}

void WriteFaces(Out& out, int n, bool positionsOnly) {
  const unsigned long stride = static_cast<unsigned long>(n) + 1;
  int band = -1;
  int smoothing = -1;
  int material = -1;
  for (int j = 0; j < n; ++j) {
    const int rowBand = static_cast<int>(static_cast<long>(j) * kBands / n);
    if (rowBand != band) {
      band = rowBand;
      char name[32];
      std::snprintf(name, sizeof name, "g band%02d\n", band);
      out.Text(name);
      const int s = SmoothingOfBand(band);
      if (s != smoothing) {
        smoothing = s;
        out.Text(s == 0 ? std::string("s off\n") : "s " + std::to_string(s) + "\n");
      }
      material = -1;  // exporters repeat the material after each group
    }
    const int rowMaterial = (j / kRowsPerMaterial) % 2;
    if (rowMaterial != material) {
      material = rowMaterial;
      out.Text(std::string("usemtl ") + kMaterialNames[material] + "\n");
    }
    for (int i = 0; i < n; ++i) {
      const unsigned long a = j * stride + i + 1;
      char* p = out.Reserve();
      *p++ = 'f';
      p = PutCorner(p, a, positionsOnly);
      p = PutCorner(p, a + 1, positionsOnly);
      p = PutCorner(p, a + stride + 1, positionsOnly);
      p = PutCorner(p, a + stride, positionsOnly);
      *p++ = '\n';
      out.Commit(p);
    }
  }
}

enum class Closed { kNone, kTriangles, kQuadsWithTexture };

void WriteTorusVectors(Out& out, int n, bool withTexture) {
  const double tau = 6.283185307179586;
  for (int j = 0; j < n; ++j) {
    const double a = tau * j / n;
    for (int i = 0; i < n; ++i) {
      const double b = tau * i / n;
      // A little relief, so that coordinates do not repeat.
      const double r = 0.35 + 0.02 * std::sin(5.0 * a + 3.0 * b);
      PutVector(out, "v", (1.0 + r * std::cos(b)) * std::cos(a), (1.0 + r * std::cos(b)) * std::sin(a),
                r * std::sin(b), true);
    }
  }
  if (!withTexture) return;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) PutVector(out, "vt", double(i) / n, double(j) / n, 0.0, false);
  }
}

// "f" and the corners, each "k" or, with texture indices, "k/k".
void PutTorusFace(Out& out, std::initializer_list<unsigned long> corners, bool withTexture) {
  char* p = out.Reserve();
  *p++ = 'f';
  for (const unsigned long k : corners) {
    *p++ = ' ';
    p = PutIndex(p, k);
    if (withTexture) {
      *p++ = '/';
      p = PutIndex(p, k);
    }
  }
  *p++ = '\n';
  out.Commit(p);
}

void WriteTorusFaces(Out& out, int n, Closed shape) {
  const auto at = [n](int j, int i) { return static_cast<unsigned long>((j % n) * n + (i % n)) + 1; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const unsigned long a = at(j, i), b = at(j, i + 1), c = at(j + 1, i + 1), d = at(j + 1, i);
      if (shape == Closed::kQuadsWithTexture) {
        PutTorusFace(out, {a, b, c, d}, true);
      } else {
        PutTorusFace(out, {a, b, c}, false);
        PutTorusFace(out, {a, c, d}, false);
      }
    }
  }
}

bool WriteMaterialLibrary(const std::string& objPath) {
  const std::size_t slash = objPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : objPath.substr(0, slash + 1);
  std::FILE* f = std::fopen((dir + "bench.mtl").c_str(), "wb");
  if (f == nullptr) return false;
  std::fputs(
      "newmtl skin\nKd 0.8 0.6 0.5\nKa 0 0 0\nNs 10\n\n"
      "newmtl cloth\nKd 0.2 0.3 0.7\nKs 0.1 0.1 0.1\nd 1\n",
      f);
  return std::fclose(f) == 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: gen_obj [--positions-only | --closed-triangles | --closed-quads-vt] N "
               "OUT.obj\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool positionsOnly = false;
  Closed closed = Closed::kNone;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--positions-only") == 0) {
      positionsOnly = true;
    } else if (std::strcmp(argv[i], "--closed-triangles") == 0) {
      closed = Closed::kTriangles;
    } else if (std::strcmp(argv[i], "--closed-quads-vt") == 0) {
      closed = Closed::kQuadsWithTexture;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (args.size() != 2) return Usage();
  const long n = std::strtol(args[0].c_str(), nullptr, 10);
  if (n < kBands || n > 20000) {
    std::fprintf(stderr, "gen_obj: N must be between %d and 20000\n", kBands);
    return 2;
  }
  const std::string& path = args[1];
  if (closed == Closed::kNone && !WriteMaterialLibrary(path)) {
    std::fprintf(stderr, "gen_obj: cannot write the material library beside %s\n", path.c_str());
    return 1;
  }
  Out out;
  out.file = std::fopen(path.c_str(), "wb");
  if (out.file == nullptr) {
    std::fprintf(stderr, "gen_obj: cannot write %s\n", path.c_str());
    return 1;
  }
  if (closed != Closed::kNone) {
    out.Text("# synthetic closed " + std::to_string(n) + " x " + std::to_string(n) + " torus\n");
    WriteTorusVectors(out, static_cast<int>(n), closed == Closed::kQuadsWithTexture);
    WriteTorusFaces(out, static_cast<int>(n), closed);
  } else {
    out.Text("# synthetic " + std::to_string(n) + " x " + std::to_string(n) + " quad grid\n");
    out.Text("mtllib bench.mtl\n");
    WriteVectors(out, static_cast<int>(n), positionsOnly);
    WriteFaces(out, static_cast<int>(n), positionsOnly);
  }
  out.Flush();
  if (std::fclose(out.file) != 0 || out.failed) {
    std::fprintf(stderr, "gen_obj: write error on %s\n", path.c_str());
    return 1;
  }
  std::printf("%s: %ld x %ld %s, %.1f MB\n", path.c_str(), n, n,
              closed == Closed::kTriangles ? "quads as triangle pairs" : "quads",
              static_cast<double>(out.total) / 1e6);
  return 0;
}
