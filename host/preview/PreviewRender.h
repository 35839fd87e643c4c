// A preview from start to file: draw, add the legend, write the PNG whole.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostMesh.h"
#include "host/preview/PreviewCamera.h"
#include "host/preview/PreviewMesh.h"
#include "host/preview/PreviewSettings.h"
#include "host/preview/PreviewSources.h"

// Draws mesh and writes it to path (replaced only once the file is whole).
// False with error when the model cannot be drawn (the message begins with
// label, what the mesh is called) or the file not written. note, when not
// empty, is a warning for the user: the legend was left out because the font
// could not be used.
bool WritePreview(const PreviewMesh& mesh, const PreviewSettings& settings, const std::string& label,
                  const std::string& path, std::string& error, std::string& note);

// Reads objPath with the library's reader, leniently as LoadOBJFile does,
// and writes its preview.
bool WriteModelPreview(const std::string& objPath, PreviewColoring coloring, std::uint32_t highlightGroup,
                       const PreviewSettings& settings, const std::string& path, std::string& error,
                       std::string& note);

// The host mesh as it stands: mask and creases.
bool WriteHostMeshPreview(const HostMesh& mesh, const PreviewSettings& settings, const std::string& path,
                          std::string& error, std::string& note);
