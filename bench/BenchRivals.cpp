/*
 * Provides the figures our code is compared with: a bare line scan, tinyobjloader's load, and
 * plain file writes and copies. The two Measure functions fill a ChildReport, while the Time
 * functions return seconds directly, with -1 for a failure. ReadWholeFile supplies the bytes that
 * TimeOneFwrite writes. Files are held by a closing smart pointer, except where the result of the
 * close has to be checked.
 */
#include "bench/BenchRivals.h"

#include <tiny_obj_loader.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// Ignores what fclose returns, which is fine for reading; the writers below release the handle and
// close it themselves.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Keeps the slash: "data/a.obj" gives "data/", and a bare "a.obj" gives "./".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

void MeasureScanFloor(const std::string& path, ChildReport& report) {
  // Allocated and zeroed before the clock starts, so the scan does not pay for its buffer.
  std::vector<char> chunk(kChunk);
  const double start = Now();
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    report.Note("cannot open " + path);
    return;
  }
  double lines = 0;
  double bytes = 0;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0) {
    const char* p = chunk.data();
    const char* end = p + n;
    // Once p reaches end the length is 0 and memchr returns null, which ends the chunk. Newlines
    // are what is counted, so "a\nb" gives 1.
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
      ++lines;
      ++p;
    }
    bytes += static_cast<double>(n);
  }
  // Closes the file inside the timed span, so that the sample covers open, read and close.
  f.reset();
  report.Add(0, Now() - start);
  report.values[0] = lines;
  report.values[1] = bytes;
  report.ok = true;
}

void MeasureTinyObjLoader(const std::string& path, ChildReport& report) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn;
  std::string err;
  const std::string dir = DirectoryOf(path);
  const double start = Now();
  const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), dir.c_str(),
                                   /*triangulate=*/false,
                                   /*default_vcols_fallback=*/false);
  report.Add(0, Now() - start);
  if (!ok) {
    report.Note("tinyobjloader failed: " + err.substr(0, 150));
    return;
  }
  double faces = 0;
  double corners = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    faces += static_cast<double>(shape.mesh.num_face_vertices.size());
    corners += static_cast<double>(shape.mesh.indices.size());
  }
  // The coordinates lie flat, three per vertex: 24 numbers are 8 vertices.
  report.values[0] = static_cast<double>(attrib.vertices.size()) / 3;
  report.values[1] = faces;
  report.values[2] = corners;
  report.ok = true;
}

double TimeFileCopy(const std::string& from, const std::string& to) {
  std::vector<char> chunk(kChunk);
  const double start = Now();
  File in(std::fopen(from.c_str(), "rb"));
  File out(std::fopen(to.c_str(), "wb"));
  if (!in || !out) return -1.0;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), in.get())) > 0) {
    if (std::fwrite(chunk.data(), 1, n, out.get()) != n) return -1.0;
  }
  in.reset();
  // Buffered bytes may fail to reach the file only at the close, so its result counts. release()
  // gives up ownership first; otherwise the smart pointer would close the file twice.
  if (std::fclose(out.release()) != 0) return -1.0;
  return Now() - start;
}

// The span includes truncating an existing file at path. It ends when the kernel has taken the
// bytes, not when they are on the disk, as there is no sync.
double TimeOneFwrite(const std::vector<char>& bytes, const std::string& path) {
  const double start = Now();
  File out(std::fopen(path.c_str(), "wb"));
  if (!out) return -1.0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) return -1.0;
  if (std::fclose(out.release()) != 0) return -1.0;
  return Now() - start;
}

std::vector<char> ReadWholeFile(const std::string& path) {
  std::vector<char> bytes;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return bytes;
  std::vector<char> chunk(kChunk);
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0) {
    // Appends only the n bytes just read; the rest of the chunk still holds older data.
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
  }
  return bytes;
}
