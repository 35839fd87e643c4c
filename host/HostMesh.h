// kvlhost's own mesh: the records a sculpting host keeps for the mesh it is
// editing, built from an OBJ file so that the plug-in's mask and crease
// transfers have something to write into, and written back as an OBJ file
// that shows what they wrote.
//
// Layout, as the plug-in expects it:
//   vertexAttribs  one 8-byte element per vertex; byte 2 is the mask value
//   faceAttribs    one 4-byte element per face; byte 2 the crease flags
//   groupTable     one fixed-size element per group, beginning with its name
//   pointDataA     one 12-byte element per vertex: x, y, z as floats
//   pointDataB, subdivData, attribDataB: present, in memory, empty
// Import scale 1 and offset 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/HostMeshRecords.h"
#include "host/Session.h"

// What a host mesh is built from: positions, the corners of each face
// (0-based vertex indices) and the polygroup names.
struct HostMeshSource {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<std::vector<std::uint32_t>> faces;
  std::vector<std::string> groupNames;
};

struct HostMesh {
  HostMeshRecords host;
  std::vector<std::vector<std::uint32_t>> faces;
};

// The polygroup entries' size: room for the longest name and its terminator,
// rounded up to a multiple of 8, at least 32.
std::int32_t GroupEntrySize(const std::vector<std::string>& names);

std::unique_ptr<HostMesh> BuildHostMesh(const HostMeshSource& source);

// Reads an OBJ file with the library's reader (lenient, as LoadOBJFile
// reads). False with error set when the file cannot be read.
bool ReadHostMeshSource(const std::string& objPath, HostMeshSource& source, std::string& error);

// What the mesh holds after a run.
struct HostMeshSummary {
  std::uint32_t maskedVertices = 0;  // mask byte not 0
  std::uint32_t creasedEdges = 0;    // distinct vertex pairs with an edge's two bits set
};

HostMeshSummary SummarizeHostMesh(const HostMesh& mesh);

// Writes the mesh as OBJ: "v x y z r g b" with the preview's colours as the
// vertex colour (neutral grey where the mask is 0, blended toward the mask
// colour by mask / 255), its faces, then "l a b" (1-based) for every creased
// edge. Beside it goes the material library HostMeshMaterialPath(path), for
// viewers that show materials and not vertex colours: each face in the colour
// of its least masked corner, the creased edges in the preview's line colour.
// Each file is written beside its target and renamed over it only when
// complete; the library goes first.
bool WriteHostMesh(const HostMesh& mesh, const std::string& path, std::string& error);

// "OUT.mtl" beside "OUT.obj", the name viewers look for (f3d reads no other,
// whatever the mtllib line says); "OUT.mtl.mtl" for a mesh saved as OUT.mtl. An OUT.mtl that kvlhost did not
// write is never replaced: the save then fails and writes nothing.
std::string HostMeshMaterialPath(const std::string& path);

// The one line printed after --save-mesh: "masked vertices: N, creased edges: M".
std::string FormatHostMeshSummary(const HostMeshSummary& summary);

// Reads objPath, builds its mesh into mesh and makes it the session's current
// mesh. False with error set when the file cannot be read.
bool AttachHostMesh(HostSession& session, const std::string& objPath, std::unique_ptr<HostMesh>& mesh,
                    std::string& error);

// Writes the mesh to path, then prints the summary line on standard output.
bool SaveHostMesh(const HostMesh& mesh, const std::string& path, std::string& error);
