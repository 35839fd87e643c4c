// The meshes a preview draws: an OBJ model coloured by group or smoothing
// group, and the host mesh with its mask and creases.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostMesh.h"
#include "host/preview/PreviewMesh.h"
#include "obj/OBJModel.h"

enum class PreviewColoring { kGroups, kSmooth, kNone };

// highlightGroup: 0 for every group in its colour, else the 1-based group
// drawn in its colour over the rest in grey (kGroups only). False with a
// message when that group does not exist.
bool PreviewFromModel(const WavefrontOBJ::OBJModel& model, PreviewColoring coloring,
                      std::uint32_t highlightGroup, PreviewMesh& out, std::string& error);

// Light grey faces, the mask byte of every vertex blended toward the mask
// colour, and each creased edge as a line.
void PreviewFromHostMesh(const HostMesh& mesh, PreviewMesh& out);
