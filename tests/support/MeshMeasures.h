// Two measures of how a closed model faces, read with the library's reader:
// its signed volume (positive when every face winds counter-clockwise seen
// from outside) and how many faces wind the way their stored normals point.
// A model turned inside out keeps its counts and changes both.
#pragma once

#include <cstdint>
#include <string>

#include "obj/OBJModel.h"

namespace kvltest {

struct MeshMeasures {
  bool read = false;
  std::string message;
  std::uint32_t faces = 0;
  double signedVolume = 0;
  std::uint32_t facesWithNormals = 0;
  std::uint32_t normalsAgreeing = 0;  // winding normal · mean corner normal > 0
};

inline MeshMeasures MeasureMesh(const std::string& path) {
  MeshMeasures m;
  WavefrontOBJ::OBJModel model(true);
  m.read = model.read(path, false);
  m.message = model.message;
  if (!m.read) return m;
  const WavefrontOBJ::OBJVectorArray& v = *model.vertices;
  m.faces = model.faces->count;
  for (std::uint32_t f = 0; f < model.faces->count; ++f) {
    const WavefrontOBJ::OBJFace& face = (*model.faces)[f];
    double nx = 0, ny = 0, nz = 0;  // twice the area vector, by the fan from corner 0
    const WavefrontOBJ::OBJVector& a = v[face.vertexIndex[0]];
    for (std::uint32_t c = 1; c + 1 < face.vertexCount; ++c) {
      const WavefrontOBJ::OBJVector& b = v[face.vertexIndex[c]];
      const WavefrontOBJ::OBJVector& d = v[face.vertexIndex[c + 1]];
      const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
      nx += uy * wz - uz * wy;
      ny += uz * wx - ux * wz;
      nz += ux * wy - uy * wx;
      m.signedVolume += (double(a.x) * (double(b.y) * d.z - double(b.z) * d.y) -
                         double(a.y) * (double(b.x) * d.z - double(b.z) * d.x) +
                         double(a.z) * (double(b.x) * d.y - double(b.y) * d.x)) /
                        6.0;
    }
    if (!face.hasNormal) continue;
    ++m.facesWithNormals;
    double sx = 0, sy = 0, sz = 0;
    for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
      const WavefrontOBJ::OBJVector& n = (*model.normals)[face.normalIndex[c]];
      sx += n.x, sy += n.y, sz += n.z;
    }
    if (nx * sx + ny * sy + nz * sz > 0) ++m.normalsAgreeing;
  }
  return m;
}

}  // namespace kvltest
