// The host mesh's preview, for the recipes and the end of a run, and the
// drawing options the recipes share.
#pragma once

#include <string>
#include <vector>

#include "host/HostMesh.h"
#include "host/preview/PreviewRender.h"

// Reads the drawing option at args[i] (--view V, --size W[xH], --background
// white|transparent), moving i to its value. False when args[i] is none of
// them; problem is set when it is one with a bad or missing value.
bool ParsePreviewOption(const std::vector<std::string>& args, std::size_t& i, PreviewSettings& settings,
                        std::string& problem);

// Draws the host mesh (mask and creases) to path; prints the outcome,
// prefixed with recipe on failure. False when no picture was written.
bool WriteRecipeMeshPreview(const char* recipe, const HostMesh& mesh, const PreviewSettings& settings,
                            const std::string& path);
