// Builds the vertex-to-face links of a model: every vertex gets an entry, and
// every corner of every face, in face order, adds the face to its vertex's
// entry.
#pragma once

#include <cstdint>

#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"

namespace WavefrontOBJ {

// Fills links, which must be empty, with vertexCount entries. Corners at or
// beyond vertexCount are skipped. False when memory runs out; links then
// holds a part of the entries and is only fit to be destroyed.
bool BuildVertexFaceLinks(const OBJFaceArray& faces, std::uint32_t vertexCount, OBJLinkArray& links);

}  // namespace WavefrontOBJ
