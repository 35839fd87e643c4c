// Carrying the grouping of an OBJ model into the host's current mesh.
//
// The model and the mesh have the same vertices and faces in the same order:
// OBJ vertex i is host vertex i, OBJ face i is host face i. A group becomes a
// mask (the mask value in byte 2 of each of its vertices' 8-byte elements) or
// a crease line (the bits of every edge that one of its faces shares with a
// face outside it, in byte 2 of the face's 4-byte element: edge k from corner
// k to the next has bits 2k and 2k+1).
//
// Every routine checks all it needs before it writes anything to the host, and
// reports a failed check with -1. Group indices are 0-based positions in the
// model's groupNames, smoothing-group indices 0-based positions in its
// smoothingGroups table.
#pragma once

#include <cstdint>

#include "plugin/HostRecords.h"
#include "system/Export.h"

namespace WavefrontOBJ {
class OBJModel;
}

// False when an array of the mesh is present but its block is not in memory;
// the first such array is reported through the message hook. An array whose
// block record is missing counts as not available; a missing array is fine;
// a missing mesh gives false.
KVL_EXPORT bool Mesh3D_IsLoaded(AMash3DDXF* mesh);

// The count of the mesh's vertexAttribs; 0 when the mesh or the array is
// missing or the count is negative.
KVL_EXPORT std::uint32_t Mesh3D_GetVertexAttribCount(AMash3D* mesh);

// Clears byte 2 (the crease flags) of every faceAttribs element, leaving the
// other bytes. Returns the number of faces cleared, or -1.
KVL_EXPORT std::int32_t Mesh3D_ClearAllCreasing(AMash3DDXF* mesh);

// Writes value into byte 2 of the vertexAttribs element of every corner of the
// group's faces. Returns the number of corners written (a vertex shared by
// several faces counts once per corner), or -1. Vertices beyond the host's
// vertex count are skipped.
KVL_EXPORT std::int32_t Mesh3D_MaskGroupFromOBJ(AMash3D* mesh, WavefrontOBJ::OBJModel* model,
                                                std::uint32_t groupIndex, std::uint8_t value);
KVL_EXPORT std::int32_t Mesh3D_MaskSmoothingGroupFromOBJ(AMash3D* mesh, WavefrontOBJ::OBJModel* model,
                                                         std::uint32_t smoothingGroupIndex,
                                                         std::uint8_t value);

// Marks as creased every edge that a face of the group shares with a face
// outside it; the outside faces are not touched and earlier marks stay.
// Returns the number of (edge, outside neighbour) pairs found, or -1. A crease
// on edge 4 or higher is counted but has no bits to mark; faces with fewer
// than three corners have no edges; a count beyond INT32_MAX (copies of one
// face meeting each other) is given as INT32_MAX. Needs the mesh's face count
// to equal the model's, and builds the model's vertex-to-face links on first
// use. Running out of memory gives -1 with nothing written.
KVL_EXPORT std::int32_t Mesh3D_CreaseGroupsFromOBJ(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model,
                                                   std::uint32_t groupIndex);
KVL_EXPORT std::int32_t Mesh3D_CreaseSmoothingGroupFromOBJ(AMash3DDXF* mesh, WavefrontOBJ::OBJModel* model,
                                                           std::uint32_t smoothingGroupIndex);
