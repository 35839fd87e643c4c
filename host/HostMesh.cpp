/*
 * Turns an OBJ file into the records a sculpting host keeps, and those records back into an OBJ
 * file with a material library beside it. ReadHostMeshSource copies the file into a plain source,
 * BuildHostMesh lays that out as byte arrays, and mask and crease bytes are then written into
 * those arrays during the run. Saving and counting read them back through MaskByte and CreaseByte,
 * while the corners come from HostMesh::faces. FaceMask and CreasedEdges each serve two outputs,
 * so that the OBJ text, the library and the printed counts agree.
 */
#include "host/HostMesh.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "host/preview/PreviewColors.h"
#include "obj/OBJModel.h"
#include "system/SysReplaceFile.h"

namespace {

// These sizes are used both to fill the arrays and to find a byte in them again, so filling and
// reading must keep sharing them.
constexpr std::int32_t kVertexElementSize = 8;
constexpr std::int32_t kFaceElementSize = 4;
// Three 4-byte floats: FillPoints copies the positions in one block and relies on there being no
// gap between points.
constexpr std::int32_t kPointElementSize = 12;
constexpr std::int32_t kMinGroupEntrySize = 32;

// Fill zeroes the table first, so the byte after each copied name is already its terminator;
// GroupEntrySize leaves room for it even after the longest name.
void FillGroupTable(HostMeshArray& table, const std::vector<std::string>& names) {
  const std::int32_t entry = GroupEntrySize(names);
  table.Fill(names.size(), entry);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memcpy(table.storage.data() + i * static_cast<std::size_t>(entry), names[i].data(), names[i].size());
  }
}

// Needs three floats per vertex, as ReadHostMeshSource supplies: 2 vertices are 6 floats, 24
// bytes, which is 2 elements of 12. An empty mesh skips the copy, since an empty vector may have a
// null data pointer.
void FillPoints(HostMeshArray& points, const std::vector<float>& positions) {
  points.Fill(positions.size() / 3, kPointElementSize);
  if (!positions.empty()) {
    std::memcpy(points.storage.data(), positions.data(), positions.size() * sizeof(float));
  }
}

// v must be below the vertex count: the index into the storage is not checked. For v = 3 the
// element starts at byte 24.
std::uint8_t MaskByte(const HostMesh& mesh, std::size_t v) {
  return mesh.host.vertexAttribs.storage[v * kVertexElementSize + kVertexMaskByte];
}

std::uint8_t CreaseByte(const HostMesh& mesh, std::size_t f) {
  return mesh.host.faceAttribs.storage[f * kFaceElementSize + kFaceCreaseByte];
}

// The creased edges as vertex pairs, each once, in the order of first mark.
std::vector<std::pair<std::uint32_t, std::uint32_t>> CreasedEdges(const HostMesh& mesh) {
  // The set recognises an edge from either side, while the vector keeps the order and direction of
  // the first mark.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const std::vector<std::uint32_t>& corners = mesh.faces[f];
    const std::uint8_t flags = CreaseByte(mesh, f);
    // The flag byte has room for the first four edges only.
    for (std::size_t k = 0; k < 4 && k < corners.size(); ++k) {
      // Edge k runs from corner k to the next and owns bits 2k and 2k + 1; one bit alone does not
      // count. In a triangle 5, 9, 7 the flags 0x0C mark k = 1, the edge 9-7, and 0x30 marks k =
      // 2, which wraps round to 7-5.
      const unsigned bits = 3u << (2 * k);
      if ((flags & bits) != bits) continue;
      const std::uint32_t a = corners[k];
      const std::uint32_t b = corners[(k + 1) % corners.size()];
      // Two faces sharing an edge usually name it in opposite directions; minmax turns both 9-7
      // and 7-9 into (7, 9), so the second is dropped.
      if (seen.insert(std::minmax(a, b)).second) edges.emplace_back(a, b);
    }
  }
  return edges;
}

// Numbers as common OBJ readers take them: shortest form, 6 significant
// digits, always with a full stop as separator.
void AppendNumber(std::string& out, float value) {
  // Six digits with sign, point and exponent fit easily in 32 bytes, so the error code is not
  // looked at. 0.5 becomes "0.5" and 1234567 becomes "1.23457e+06". to_chars ignores the locale,
  // which printf would not, and writes no terminator, hence the append up to r.ptr.
  char buf[32];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
  out.append(buf, r.ptr);
}

void AppendIndex(std::string& out, std::uint64_t value) {
  // The largest 64-bit number has 20 digits, so 24 bytes hold it.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// The preview's colours, so that a saved mesh shows what the preview drew:
// unmasked vertices neutral grey, masked ones blended from it toward the
// mask colour by mask / 255 (the value can be read back from any channel),
// creased edges dark.
float Channel(std::uint32_t rgb, int shift) { return static_cast<float>((rgb >> shift) & 0xFF) / 255.0f; }

// Red, green and blue in that order, each with a leading space: 0x336699 appends " 0.2 0.4 0.6".
void AppendColour(std::string& out, std::uint32_t rgb) {
  for (const int shift : {16, 8, 0}) {
    out += ' ';
    AppendNumber(out, Channel(rgb, shift));
  }
}

void AppendMaskColour(std::string& out, std::uint8_t mask) {
  // Mask 51 gives m = 0.2, so each channel moves a fifth of the way from the neutral colour to the
  // mask colour.
  const float m = static_cast<float>(mask) / 255.0f;
  for (const int shift : {16, 8, 0}) {
    const float base = Channel(kPreviewNeutral, shift);
    out += ' ';
    AppendNumber(out, base + (Channel(kPreviewMask, shift) - base) * m);
  }
}

// Viewers that ignore vertex colours (f3d among them) show materials: each
// face gets the colour of its least masked corner, so exactly the faces a
// mask transfer covered are red, and the line elements get their own colour.
std::uint8_t FaceMask(const HostMesh& mesh, const std::vector<std::uint32_t>& corners) {
  // Starts at the highest value so that the first corner always replaces or equals it: corners
  // masked 255, 128 and 0 give 0. A face without corners would keep 255 and look fully masked, so
  // it counts as unmasked instead.
  std::uint8_t least = 255;
  for (const std::uint32_t v : corners) least = std::min(least, MaskByte(mesh, v));
  return corners.empty() ? 0 : least;
}

std::string MaterialName(std::uint8_t mask) {
  return mask == 0 ? "kvl_unmasked" : "kvl_mask_" + std::to_string(mask);
}

// Defines a material just for the mask values some face has. It picks them with FaceMask, as
// HostMeshText does, so each usemtl written there finds its newmtl here.
std::string MaterialText(const HostMesh& mesh, bool withCreases) {
  bool used[256] = {};
  for (const std::vector<std::uint32_t>& corners : mesh.faces) used[FaceMask(mesh, corners)] = true;
  // WriteHostMesh knows its own libraries by this first line. If the wording changes, libraries
  // saved with the old wording are taken for the user's own and no longer replaced.
  std::string out = "# kvlhost mesh materials: unmasked faces, masked faces by mask value, creased edges\n";
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int mask = 0; mask < 256; ++mask) {
    if (!used[mask]) continue;
    out += "newmtl " + MaterialName(static_cast<std::uint8_t>(mask)) + "\nKd";
    AppendMaskColour(out, static_cast<std::uint8_t>(mask));
    out += '\n';
  }
  if (withCreases) {
    out += "newmtl kvl_crease\nKd";
    AppendColour(out, kPreviewLine);
    out += '\n';
  }
  return out;
}

// The caller passes the creases in, having used the same list to decide whether the library gets
// kvl_crease.
std::string HostMeshText(const HostMesh& mesh, const std::string& materialFile,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& creases) {
  std::string out =
      "# kvlhost mesh: vertex colour grey (unmasked) blended toward blue by mask / 255; faces in the "
      "colour of their least masked corner; l = creased edge\n";
  out += "mtllib " + materialFile + "\n";
  const std::size_t vertexCount = static_cast<std::size_t>(mesh.host.vertexAttribs.array.count);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    float xyz[3];
    // The storage is plain bytes, so the floats are copied out rather than read through a cast
    // pointer.
    std::memcpy(xyz, mesh.host.pointDataA.storage.data() + v * kPointElementSize, sizeof xyz);
    out += "v";
    for (const float c : xyz) {
      out += ' ';
      AppendNumber(out, c);
    }
    AppendMaskColour(out, MaskByte(mesh, v));
    out += '\n';
  }
  int current = -1;  // the material of the faces so far
  for (const std::vector<std::uint32_t>& corners : mesh.faces) {
    const std::uint8_t mask = FaceMask(mesh, corners);
    // No mask equals the starting -1, so the first face always names its material; later ones do
    // so only on a change. Faces masked 0, 0, 255 write two usemtl lines.
    if (mask != current) {
      out += "usemtl " + MaterialName(mask) + "\n";
      current = mask;
    }
    out += 'f';
    for (const std::uint32_t v : corners) {
      out += ' ';
      // OBJ counts from 1. Widening to 64 bits before adding keeps the largest 32-bit index from
      // wrapping to 0.
      AppendIndex(out, std::uint64_t{v} + 1);
    }
    out += '\n';
  }
  if (!creases.empty()) out += "usemtl kvl_crease\n";
  for (const auto& [a, b] : creases) {
    out += "l ";
    AppendIndex(out, std::uint64_t{a} + 1);
    out += ' ';
    AppendIndex(out, std::uint64_t{b} + 1);
    out += '\n';
  }
  return out;
}

}  // namespace

std::int32_t GroupEntrySize(const std::vector<std::string>& names) {
  std::size_t longest = 0;
  for (const std::string& name : names) longest = std::max(longest, name.size());
  // One byte for the terminator, then rounded up: a longest name of 31 gives 39 / 8 * 8 = 32, one
  // of 32 gives 40. Without names the 8 computed here is raised to the minimum.
  const std::size_t size = (longest + 1 + 7) / 8 * 8;
  return std::max(kMinGroupEntrySize, static_cast<std::int32_t>(size));
}

std::unique_ptr<HostMesh> BuildHostMesh(const HostMeshSource& source) {
  // Made on the heap because the record points at arrays inside the same object: the unique_ptr
  // can change hands while the mesh stays at its address.
  auto mesh = std::make_unique<HostMesh>();
  const std::size_t vertexCount = source.positions.size() / 3;
  HostMeshRecords& host = mesh->host;
  host.vertexAttribs.Fill(vertexCount, kVertexElementSize);
  host.faceAttribs.Fill(source.faces.size(), kFaceElementSize);
  FillGroupTable(host.groupTable, source.groupNames);
  FillPoints(host.pointDataA, source.positions);
  // Filling with no elements is still needed: it sets the array's memory pointer, which would
  // otherwise stay null.
  host.pointDataB.Fill(0, kPointElementSize);
  host.subdivData.Fill(0, kPointElementSize);
  host.attribDataB.Fill(0, kVertexElementSize);
  // The record starts all zero, so a scale of 1 has to be set explicitly.
  host.record.importScaleX = host.record.importScaleY = host.record.importScaleZ = 1.0f;
  host.record.importOffsetX = host.record.importOffsetY = host.record.importOffsetZ = 0.0f;
  // The face array holds only flag bytes, so the corners are kept here for finding edges and
  // writing faces.
  mesh->faces = source.faces;
  return mesh;
}

bool ReadHostMeshSource(const std::string& objPath, HostMeshSource& source, std::string& error) {
  WavefrontOBJ::OBJModel model(true);
  if (!model.read(objPath, false)) {
    error = "cannot read mesh " + objPath + (model.message.empty() ? "" : ": " + model.message);
    return false;
  }
  // These references are good only while the model lives, so everything is copied into source
  // before returning.
  const WavefrontOBJ::OBJVectorArray& vertices = *model.vertices;
  // The host's arrays count in signed 32 bits.
  if (vertices.count > INT32_MAX || model.faces->count > INT32_MAX) {
    error = "mesh " + objPath + " is too large for the host's arrays";
    return false;
  }
  source.positions.resize(std::size_t{vertices.count} * 3);
  for (std::uint32_t v = 0; v < vertices.count; ++v) {
    source.positions[v * 3 + 0] = vertices[v].x;
    source.positions[v * 3 + 1] = vertices[v].y;
    source.positions[v * 3 + 2] = vertices[v].z;
  }
  const WavefrontOBJ::OBJFaceArray& faces = *model.faces;
  source.faces.resize(faces.count);
  for (std::uint32_t f = 0; f < faces.count; ++f) {
    const WavefrontOBJ::OBJFace& face = faces[f];
    source.faces[f].assign(face.vertexIndex, face.vertexIndex + face.vertexCount);
  }
  source.groupNames = model.groupNames;
  return true;
}

HostMeshSummary SummarizeHostMesh(const HostMesh& mesh) {
  HostMeshSummary summary;
  const std::size_t vertexCount = static_cast<std::size_t>(mesh.host.vertexAttribs.array.count);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    if (MaskByte(mesh, v) != 0) ++summary.maskedVertices;
  }
  // Counts the same list WriteHostMesh writes, so the number equals the "l" lines in a saved file.
  summary.creasedEdges = static_cast<std::uint32_t>(CreasedEdges(mesh).size());
  return summary;
}

std::string HostMeshMaterialPath(const std::string& path) {
  std::filesystem::path p(path);
  std::string extension = p.extension().string();
  // Ignoring case sends "x.MTL" to "x.MTL.mtl"; plain replacement would give "x.mtl", the same
  // file as the mesh where the file system ignores case. The cast is there because tolower is
  // undefined for negative values.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A mesh saved as "x.mtl" keeps its library apart: "x.mtl.mtl".
  if (extension == ".mtl") return path + ".mtl";
  return p.replace_extension(".mtl").string();
}

bool WriteHostMesh(const HostMesh& mesh, const std::string& path, std::string& error) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> creases = CreasedEdges(mesh);
  const std::string materialPath = HostMeshMaterialPath(path);
  const std::string materials = MaterialText(mesh, !creases.empty());
  // A library of the same name that kvlhost did not write is the user's own.
  std::string firstLine;
  // The added newline makes the whole first line count: a file starting with just "# kvlhost" is a
  // prefix of ours but is refused. A missing or empty file does not stop the save.
  if (std::ifstream existing(materialPath, std::ios::binary);
      existing && std::getline(existing, firstLine) &&
      materials.compare(0, firstLine.size() + 1, firstLine + "\n") != 0) {
    error = materialPath + " exists and is not a kvlhost mesh library: not replaced, nothing saved";
    return false;
  }
  // If this fails the mesh file has not been touched. If the mesh write below fails, the new
  // library stays.
  if (!Sys_ReplaceFileWithBytes(materialPath.c_str(), materials.data(), materials.size())) {
    error = "cannot write " + materialPath;
    return false;
  }
  // Only the file name goes into the mtllib line, as both files lie in the same folder and can
  // then be moved together.
  const std::string text =
      HostMeshText(mesh, std::filesystem::path(materialPath).filename().string(), creases);
  if (!Sys_ReplaceFileWithBytes(path.c_str(), text.data(), text.size())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string FormatHostMeshSummary(const HostMeshSummary& summary) {
  return "masked vertices: " + std::to_string(summary.maskedVertices) +
         ", creased edges: " + std::to_string(summary.creasedEdges);
}

bool AttachHostMesh(HostSession& session, const std::string& objPath, std::unique_ptr<HostMesh>& mesh,
                    std::string& error) {
  HostMeshSource source;
  if (!ReadHostMeshSource(objPath, source, error)) return false;
  mesh = BuildHostMesh(source);
  // The session only borrows the record, so mesh must outlive its use there; ReleaseHost clears
  // the pointer before freeing it. A failed read changes neither.
  session.context.currentMesh = &mesh->host.record;
  return true;
}

bool SaveHostMesh(const HostMesh& mesh, const std::string& path, std::string& error) {
  if (!WriteHostMesh(mesh, path, error)) return false;
  std::printf("%s\n", FormatHostMeshSummary(SummarizeHostMesh(mesh)).c_str());
  std::fflush(stdout);
  return true;
}
