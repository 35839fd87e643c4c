// The host mesh's preview, for the recipes and the end of a run.
#pragma once

#include <string>

#include "host/HostMesh.h"

// Draws the host mesh (mask and creases) to path with the default view and
// size; prints the outcome, prefixed with recipe on failure. False when no
// picture was written.
bool WriteRecipeMeshPreview(const char* recipe, const HostMesh& mesh, const std::string& path);
