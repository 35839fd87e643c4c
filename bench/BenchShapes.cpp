/*
 * Builds small OBJ models in memory and times the operations whose cost depends on how faces share
 * groups and vertices. Strip feeds the grouped writes, Fan the linking and the crease transfer;
 * both return null when the model refuses a vertex or a face. Building stays outside the timed
 * spans. Writes reuse the same models in every round, while each crease run gets a new one.
 */
#include "bench/BenchShapes.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "obj/OBJModel.h"
#include "plugin/Mesh3DUtils.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

namespace {

bool AddTriangle(OBJModel& model, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  OBJFace face;
  face.addVertex(a, 0, 0, false, false);
  face.addVertex(b, 0, 0, false, false);
  face.addVertex(c, 0, 0, false, false);
  return model.addFace(face);
}

// Vertices zigzag between two rows, and face f joins f, f + 1 and f + 2, hence faces + 2 vertices.
// Vertex 5, for example, lies in column 2 at x = 1.0, y = 1.
std::unique_ptr<OBJModel> Strip(std::uint32_t faces, std::uint32_t groups) {
  auto model = std::make_unique<OBJModel>(true);
  for (std::uint32_t v = 0; v < faces + 2; ++v) {
    const auto column = v / 2;
    if (!model->vertices->push_back(OBJVector{0.5f * float(column), float(v % 2), 0.0f, 1.0f}))
      return nullptr;
  }
  // Rounds up, so that f / perGroup stays below groups: 10 faces in 4 groups give 13 / 4 = 3 per
  // group, that is three groups of 3 and a last one of 1. groups must not be 0.
  const std::uint32_t perGroup = (faces + groups - 1) / groups;
  for (std::uint32_t f = 0; f < faces; ++f) {
    if (!AddTriangle(*model, f, f + 1, f + 2)) return nullptr;
    model->addFaceToGroup("part" + std::to_string(f / perGroup), f);
  }
  return model;
}

// In a true fan, neighbouring faces share a spoke: 4 faces are (0,1,2), (0,2,3), (0,3,4) and
// (0,4,5), with shared edges 0-2, 0-3 and 0-4. With copies, all faces use the same three vertices.
std::unique_ptr<OBJModel> Fan(std::uint32_t faces, bool copies) {
  auto model = std::make_unique<OBJModel>(true);
  const std::uint32_t vertices = copies ? 3 : faces + 2;
  for (std::uint32_t v = 0; v < vertices; ++v) {
    if (!model->vertices->push_back(OBJVector{float(v), float(v % 3), 0.0f, 1.0f})) return nullptr;
  }
  for (std::uint32_t f = 0; f < faces; ++f) {
    if (!(copies ? AddTriangle(*model, 0, 1, 2) : AddTriangle(*model, 0, f + 1, f + 2))) return nullptr;
    // Alternating the groups puts every spoke shared by neighbours on the border between "even"
    // and "odd".
    model->addFaceToGroup(f % 2 == 0 ? "even" : "odd", f);
  }
  return model;
}

}  // namespace

void MeasureGroupedWrites(const GroupedStrip* strips, int count, bool faceOrder, const std::string& outDir,
                          int rounds, ChildReport& report) {
  // Each strip needs a series and a value slot of its own, so kMaxSeries bounds the count.
  if (count < 1 || count > kMaxSeries) return report.Note("too many strips");
  std::vector<std::unique_ptr<OBJModel>> models;
  std::vector<std::string> paths;
  for (int s = 0; s < count; ++s) {
    models.push_back(Strip(strips[s].faces, strips[s].groups));
    if (models.back() == nullptr) return report.Note("building the model failed");
    paths.push_back(outDir + "/out-groups-" + std::to_string(s) + ".obj");
  }
  // The first write of a path creates the file; every later one replaces
  // the file that strip wrote before, as a host saving again does.
  for (int s = 0; s < count; ++s) {
    if (!models[s]->write(paths[s].c_str(), faceOrder, nullptr)) return report.Note("write failed");
  }
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < count; ++k) {
      // Turns the starting strip: with three strips, round 1 writes 1, 2, 0. Samples still go to
      // the strip's own series s, not to its place k in the round.
      const int s = (round + k) % count;
      sync();  // no write waits behind the writeback of the one before
      const double start = Now();
      if (!models[s]->write(paths[s].c_str(), faceOrder, nullptr)) return report.Note("write failed");
      report.Add(s, Now() - start);
    }
  }
  for (int s = 0; s < count; ++s) {
    std::error_code ec;
    report.values[s] = static_cast<double>(std::filesystem::file_size(paths[s], ec));
    std::filesystem::remove(paths[s], ec);
  }
  report.ok = true;
}

void MeasureFanCrease(std::uint32_t faces, bool copies, int runs, ChildReport& report) {
  // One set of attributes serves all runs and must outlive the mesh records, which only point to
  // it.
  std::vector<std::uint32_t> attribs(faces);
  AMem memory{};
  memory.data = attribs.data();
  HostArray faceAttribs{};
  faceAttribs.memory = &memory;
  faceAttribs.count = static_cast<std::int32_t>(faces);
  faceAttribs.elementSize = 4;
  AMash3DDXF mesh{};
  mesh.faceAttribs = &faceAttribs;
  for (int run = 0; run < runs; ++run) {
    // A fresh model for every run, so that LinkVertsToFaces starts without the links of the run
    // before.
    const std::unique_ptr<OBJModel> model = Fan(faces, copies);
    if (model == nullptr) return report.Note("building the model failed");
    double start = Now();
    if (!model->LinkVertsToFaces()) return report.Note("LinkVertsToFaces failed");
    report.Add(0, Now() - start);
    start = Now();
    // Face 0 goes into "even", which makes it the first group created and the one index 0 selects.
    const std::int32_t pairs = Mesh3D_CreaseGroupsFromOBJ(&mesh, model.get(), 0);
    report.Add(1, Now() - start);
    if (pairs < 0) return report.Note("Mesh3D_CreaseGroupsFromOBJ returned -1");
    report.values[0] = pairs;
  }
  report.values[1] = faces;
  report.ok = true;
}
