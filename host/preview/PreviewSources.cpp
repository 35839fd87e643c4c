/*
 * Converts either a parsed OBJ model or the host's mesh records into the flat arrays of a
 * PreviewMesh. For a model, FaceGroups first settles one group per face, CopyModel then copies
 * geometry and asks FaceColoring for each face's colour, and the legend is built last from the
 * same groups and colour functions, so swatches and faces agree. For the host mesh, faces stay
 * neutral, and the mask and the creased edges carry the information instead.
 */
#include "host/preview/PreviewSources.h"

#include <cstring>
#include <limits>
#include <vector>

#include "host/preview/PreviewColors.h"
#include "host/preview/PreviewThreads.h"

namespace {

// Group indices here are 0-based positions in groupNames, so the largest value is free to mean no
// group.
constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();
constexpr unsigned kCopyChunks = 64;

// Each face's group: the first in groupNames order that lists it, as the
// library's GetFaceGroupName answers.
std::vector<std::uint32_t> FaceGroups(const WavefrontOBJ::OBJModel& model, std::size_t faceCount) {
  std::vector<std::uint32_t> group(faceCount, kNoGroup);
  for (std::uint32_t g = 0; g < model.groupNames.size(); ++g) {
    const auto it = model.groups.find(model.groupNames[g]);
    if (it == model.groups.end()) continue;
    for (const std::uint32_t f : it->second.faces) {
      // The first group to claim a face keeps it: a face listed by groups 0 and 2 stays in 0.
      // Indices beyond the face list are ignored.
      if (f < faceCount && group[f] == kNoGroup) group[f] = g;
    }
  }
  return group;
}

// The smoothing group's colour: by the number itself, so a number keeps its
// colour whatever the other groups in the file.
std::uint32_t SmoothColor(std::uint32_t number) {
  // Number 1 takes colour index 0. Zero is handled first, because subtracting 1 from it would wrap
  // around.
  return number == 0 ? kPreviewNeutral : PreviewGroupColor(number - 1);
}

// The colour of each face before shading.
struct FaceColoring {
  PreviewColoring coloring;
  std::uint32_t highlightGroup;             // 1-based; 0 for every group
  // Borrowed, so the vector must outlive this object; it is empty for the other colourings.
  const std::vector<std::uint32_t>& group;  // per face (kGroups only)

  std::uint32_t operator()(const WavefrontOBJ::OBJFace& face, std::size_t f) const {
    if (coloring == PreviewColoring::kSmooth) return SmoothColor(face.smoothingGroup);
    // The colouring is tested first, so group is not indexed when it is empty.
    if (coloring != PreviewColoring::kGroups || group[f] == kNoGroup) return kPreviewNeutral;
    // group is 0-based and highlightGroup 1-based, so highlight 3 matches stored group 2.
    const bool shown = highlightGroup == 0 || group[f] + 1 == highlightGroup;
    return shown ? PreviewGroupColor(group[f]) : kPreviewOthers;
  }
};

// Corner counts per slice first, then the copies, both in parallel: the
// model's face records are large, so walking them is bound by memory.
bool CopyModel(const WavefrontOBJ::OBJModel& model, const FaceColoring& colorOf, PreviewMesh& out,
               std::string& error) {
  const WavefrontOBJ::OBJVectorArray& vertices = *model.vertices;
  const WavefrontOBJ::OBJFaceArray& faces = *model.faces;
  const std::size_t vertexCount = vertices.count, faceCount = faces.count;
  // Everything the tasks write is sized beforehand; only corners has to wait for the counted
  // total.
  out.positions.resize(vertexCount * 3);
  out.faceStart.resize(faceCount + 1);
  out.faceColor.resize(faceCount);
  // Both passes must cut the faces into the same slices, or the starts counted in the first would
  // not fit the copies in the second.
  auto chunk = [](std::size_t count, unsigned c) { return count * c / kCopyChunks; };
  const unsigned threads = PreviewThreadCount();
  std::vector<std::uint64_t> sliceStart(kCopyChunks + 1, 0);
  const bool counted = RunPreviewTasks(kCopyChunks, threads, [&](unsigned c) {
    std::uint64_t n = 0;
    for (std::size_t f = chunk(faceCount, c); f < chunk(faceCount, c + 1); ++f) {
      n += faces[static_cast<std::uint32_t>(f)].vertexCount;
    }
    // Stored one place further on, so that the running sum below turns the counts into starting
    // positions.
    sliceStart[c + 1] = n;
  });
  // Slices with 12, 8 and 4 corners get the starts 0, 12 and 20, and the following entry is 24.
  // Each slice then knows where to write without waiting for the others.
  for (unsigned c = 0; c < kCopyChunks; ++c) sliceStart[c + 1] += sliceStart[c];
  const std::uint64_t total = sliceStart[kCopyChunks];
  if (!counted) {
    error = "out of memory";
    return false;
  }
  // faceStart holds 32-bit positions, so a larger total could not be represented.
  if (total > std::numeric_limits<std::uint32_t>::max()) {
    error = "the model has too many face corners to draw";
    return false;
  }
  out.corners.resize(total);
  // The closing entry gives the last face its end.
  out.faceStart[faceCount] = static_cast<std::uint32_t>(total);
  const bool copied = RunPreviewTasks(kCopyChunks, threads, [&](unsigned c) {
    for (std::size_t v = chunk(vertexCount, c); v < chunk(vertexCount, c + 1); ++v) {
      const WavefrontOBJ::OBJVector& p = vertices[static_cast<std::uint32_t>(v)];
      out.positions[v * 3 + 0] = p.x;
      out.positions[v * 3 + 1] = p.y;
      out.positions[v * 3 + 2] = p.z;
    }
    auto at = static_cast<std::uint32_t>(sliceStart[c]);
    for (std::size_t f = chunk(faceCount, c); f < chunk(faceCount, c + 1); ++f) {
      const WavefrontOBJ::OBJFace& face = faces[static_cast<std::uint32_t>(f)];
      out.faceStart[f] = at;
      // The indices are copied as they stand, so vertexIndex must already hold 0-based 32-bit
      // values, the form PreviewMesh uses.
      std::memcpy(&out.corners[at], face.vertexIndex, face.vertexCount * sizeof(std::uint32_t));
      at += face.vertexCount;
      out.faceColor[f] = colorOf(face, f);
    }
  });
  if (!copied) error = "out of memory";
  return copied;
}

// Each group that has faces, in the file's order, or the one --group picks
// and "other groups"; "no group" when some face is in none.
void GroupLegend(const WavefrontOBJ::OBJModel& model, const std::vector<std::uint32_t>& group,
                 std::uint32_t highlightGroup, std::vector<PreviewSwatch>& legend) {
  std::vector<bool> present(model.groupNames.size(), false);
  bool ungrouped = false;
  for (const std::uint32_t g : group) {
    if (g == kNoGroup) {
      ungrouped = true;
    } else {
      present[g] = true;
    }
  }
  if (highlightGroup != 0) {
    // PreviewFromModel has already rejected numbers beyond the group list, so this index is valid.
    // The picked group is listed even when it has no faces.
    legend.push_back({PreviewGroupColor(highlightGroup - 1), model.groupNames[highlightGroup - 1]});
    legend.push_back({kPreviewOthers, "other groups"});
  } else {
    for (std::uint32_t g = 0; g < model.groupNames.size(); ++g) {
      if (present[g]) legend.push_back({PreviewGroupColor(g), model.groupNames[g]});
    }
  }
  if (ungrouped) legend.push_back({kPreviewNeutral, "no group"});
}

// The smoothing groups the reader recorded, then "s off" when some face has
// none.
void SmoothLegend(const WavefrontOBJ::OBJModel& model, std::vector<PreviewSwatch>& legend) {
  for (std::uint32_t i = 0; i < model.smoothingGroupCount; ++i) {
    const std::uint32_t number = model.smoothingGroups[i];
    legend.push_back({SmoothColor(number), "s " + std::to_string(number)});
  }
  const WavefrontOBJ::OBJFaceArray& faces = *model.faces;
  // The scan stops at the first face without a smoothing group, as one is enough for the row.
  for (std::uint32_t f = 0; f < faces.count; ++f) {
    if (faces[f].smoothingGroup == 0) {
      legend.push_back({kPreviewNeutral, "s off"});
      return;
    }
  }
}

}  // namespace

bool PreviewFromModel(const WavefrontOBJ::OBJModel& model, PreviewColoring coloring,
                      std::uint32_t highlightGroup, PreviewMesh& out, std::string& error) {
  // Checked before out is cleared, so a bad group number leaves out as it was. Zero passes and
  // means all groups.
  if (highlightGroup > model.groupNames.size()) {
    error = "no group " + std::to_string(highlightGroup) + ": the model has " +
            std::to_string(model.groupNames.size()) + " groups";
    return false;
  }
  out = PreviewMesh{};
  std::vector<std::uint32_t> group;
  if (coloring == PreviewColoring::kGroups) group = FaceGroups(model, model.faces->count);
  // The temporary FaceColoring refers to group, which lives until this function returns.
  // Colourings other than groups and smoothing leave the legend empty, and then none is drawn.
  if (!CopyModel(model, FaceColoring{coloring, highlightGroup, group}, out, error)) return false;
  if (coloring == PreviewColoring::kGroups) GroupLegend(model, group, highlightGroup, out.legend);
  if (coloring == PreviewColoring::kSmooth) SmoothLegend(model, out.legend);
  return true;
}

void PreviewFromHostMesh(const HostMesh& mesh, PreviewMesh& out) {
  out = PreviewMesh{};
  const HostMeshRecords& host = mesh.host;
  // A negative count is treated as zero before it becomes unsigned.
  const std::size_t vertexCount = static_cast<std::size_t>(std::max(0, host.pointDataA.array.count));
  out.positions.resize(vertexCount * 3);
  // Twelve bytes are the three floats of one vertex. An empty mesh skips the copy, since the
  // pointers may then be null.
  if (vertexCount != 0) std::memcpy(out.positions.data(), host.pointDataA.storage.data(), vertexCount * 12);
  const std::size_t attribCount = static_cast<std::size_t>(std::max(0, host.vertexAttribs.array.count));
  out.vertexMask.assign(vertexCount, 0);
  // Attribute records are 8 bytes each; vertices beyond the last record keep mask 0.
  for (std::size_t v = 0; v < vertexCount && v < attribCount; ++v) {
    out.vertexMask[v] = host.vertexAttribs.storage[v * 8 + kVertexMaskByte];
  }
  out.maskColor = kPreviewMask;
  out.faceStart.reserve(mesh.faces.size() + 1);
  const std::size_t faceAttribCount = static_cast<std::size_t>(std::max(0, host.faceAttribs.array.count));
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const std::vector<std::uint32_t>& corners = mesh.faces[f];
    out.faceStart.push_back(static_cast<std::uint32_t>(out.corners.size()));
    out.corners.insert(out.corners.end(), corners.begin(), corners.end());
    // Face records are 4 bytes each, and a face without one has no creases.
    const std::uint8_t flags = f < faceAttribCount ? host.faceAttribs.storage[f * 4 + kFaceCreaseByte] : 0;
    // The crease byte has two bits for each of a face's first four edges.
    for (std::size_t k = 0; k < 4 && k < corners.size(); ++k) {
      const unsigned bits = 3u << (2 * k);
      // Both bits must be set for a line. Flags 0x0C fill the pair for k = 1, the edge from corner
      // 1 to corner 2, while 0x04 alone draws nothing.
      if ((flags & bits) != bits) continue;
      out.lineEdges.push_back(corners[k]);
      // The remainder closes the polygon: in a triangle, edge 2 runs from corner 2 back to corner
      // 0.
      out.lineEdges.push_back(corners[(k + 1) % corners.size()]);
    }
  }
  // Closes the last face; with no faces this leaves a single 0, which FaceCount reads as none.
  out.faceStart.push_back(static_cast<std::uint32_t>(out.corners.size()));
  out.faceColor.assign(mesh.faces.size(), kPreviewNeutral);
  out.legend.push_back({kPreviewMask, "masked"});
  out.legend.push_back({kPreviewNeutral, "not masked"});
  // Listed only when at least one line was collected, unlike the two mask rows, which always
  // appear.
  if (!out.lineEdges.empty()) out.legend.push_back({kPreviewLine, "creased edge"});
}
