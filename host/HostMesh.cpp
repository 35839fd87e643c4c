#include "host/HostMesh.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "obj/OBJModel.h"
#include "system/SysReplaceFile.h"

namespace {

constexpr std::int32_t kVertexElementSize = 8;
constexpr std::int32_t kFaceElementSize = 4;
constexpr std::int32_t kPointElementSize = 12;
constexpr std::int32_t kMinGroupEntrySize = 32;

void FillGroupTable(HostMeshArray& table, const std::vector<std::string>& names) {
  const std::int32_t entry = GroupEntrySize(names);
  table.Fill(names.size(), entry);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memcpy(table.bytes.data() + i * static_cast<std::size_t>(entry), names[i].data(), names[i].size());
  }
}

void FillPoints(HostMeshArray& points, const std::vector<float>& positions) {
  points.Fill(positions.size() / 3, kPointElementSize);
  if (!positions.empty()) {
    std::memcpy(points.bytes.data(), positions.data(), positions.size() * sizeof(float));
  }
}

std::uint8_t MaskByte(const HostMesh& mesh, std::size_t v) {
  return mesh.host.vertexAttribs.bytes[v * kVertexElementSize + kVertexMaskByte];
}

std::uint8_t CreaseByte(const HostMesh& mesh, std::size_t f) {
  return mesh.host.faceAttribs.bytes[f * kFaceElementSize + kFaceCreaseByte];
}

// The creased edges as vertex pairs, each once, in the order of first mark.
std::vector<std::pair<std::uint32_t, std::uint32_t>> CreasedEdges(const HostMesh& mesh) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const std::vector<std::uint32_t>& corners = mesh.faces[f];
    const std::uint8_t flags = CreaseByte(mesh, f);
    // The flag byte has room for the first four edges only.
    for (std::size_t k = 0; k < 4 && k < corners.size(); ++k) {
      const unsigned bits = 3u << (2 * k);
      if ((flags & bits) != bits) continue;
      const std::uint32_t a = corners[k];
      const std::uint32_t b = corners[(k + 1) % corners.size()];
      if (seen.insert(std::minmax(a, b)).second) edges.emplace_back(a, b);
    }
  }
  return edges;
}

// Numbers as common OBJ readers take them: shortest form, 6 significant
// digits, always with a full stop as separator.
void AppendNumber(std::string& out, float value) {
  char buf[32];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
  out.append(buf, r.ptr);
}

void AppendIndex(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string HostMeshText(const HostMesh& mesh) {
  std::string out = "# kvlhost mesh: vertex colour = mask / 255, l = creased edge\n";
  const std::size_t vertexCount = static_cast<std::size_t>(mesh.host.vertexAttribs.array.count);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    float xyz[3];
    std::memcpy(xyz, mesh.host.pointDataA.bytes.data() + v * kPointElementSize, sizeof xyz);
    out += "v";
    for (const float c : xyz) {
      out += ' ';
      AppendNumber(out, c);
    }
    const float mask = static_cast<float>(MaskByte(mesh, v)) / 255.0f;
    for (int c = 0; c < 3; ++c) {
      out += ' ';
      AppendNumber(out, mask);
    }
    out += '\n';
  }
  for (const std::vector<std::uint32_t>& corners : mesh.faces) {
    out += 'f';
    for (const std::uint32_t v : corners) {
      out += ' ';
      AppendIndex(out, std::uint64_t{v} + 1);
    }
    out += '\n';
  }
  for (const auto& [a, b] : CreasedEdges(mesh)) {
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
  const std::size_t size = (longest + 1 + 7) / 8 * 8;
  return std::max(kMinGroupEntrySize, static_cast<std::int32_t>(size));
}

std::unique_ptr<HostMesh> BuildHostMesh(const HostMeshSource& source) {
  auto mesh = std::make_unique<HostMesh>();
  const std::size_t vertexCount = source.positions.size() / 3;
  HostMeshRecords& host = mesh->host;
  host.vertexAttribs.Fill(vertexCount, kVertexElementSize);
  host.faceAttribs.Fill(source.faces.size(), kFaceElementSize);
  FillGroupTable(host.groupTable, source.groupNames);
  FillPoints(host.pointDataA, source.positions);
  host.pointDataB.Fill(0, kPointElementSize);
  host.subdivData.Fill(0, kPointElementSize);
  host.attribDataB.Fill(0, kVertexElementSize);
  host.record.importScaleX = host.record.importScaleY = host.record.importScaleZ = 1.0f;
  host.record.importOffsetX = host.record.importOffsetY = host.record.importOffsetZ = 0.0f;
  mesh->faces = source.faces;
  return mesh;
}

bool ReadHostMeshSource(const std::string& objPath, HostMeshSource& source, std::string& error) {
  WavefrontOBJ::OBJModel model(true);
  if (!model.read(objPath, false)) {
    error = "cannot read mesh " + objPath + (model.message.empty() ? "" : ": " + model.message);
    return false;
  }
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
  summary.creasedEdges = static_cast<std::uint32_t>(CreasedEdges(mesh).size());
  return summary;
}

bool WriteHostMesh(const HostMesh& mesh, const std::string& path, std::string& error) {
  const std::string text = HostMeshText(mesh);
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
  session.context.currentMesh = &mesh->host.record;
  return true;
}

bool SaveHostMesh(const HostMesh& mesh, const std::string& path, std::string& error) {
  if (!WriteHostMesh(mesh, path, error)) return false;
  std::printf("%s\n", FormatHostMeshSummary(SummarizeHostMesh(mesh)).c_str());
  std::fflush(stdout);
  return true;
}
