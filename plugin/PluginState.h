// The globals the commands keep between calls. All start zero, null or empty
// when the library is loaded; no command resets them as a whole.
//
// Where each lives:
//   gOBJModel, gThumbnailWidth, gThumbnailHeight   plugin/PluginState.cpp
//   docList, answer, folder                        plugin/FileCommands.cpp
//   sDefaultMaskValue (file static)                plugin/Mesh3DCommands.cpp
//   inOBJ (the lean line list)                     obj/lean/LeanOBJ.cpp
#pragma once

#include <cstdint>

#include "system/Export.h"

namespace WavefrontOBJ {
class OBJModel;
}

// The current model: owned here, replaced by LoadOBJFile, deleted by FreeOBJModel.
KVL_EXPORT extern WavefrontOBJ::OBJModel* gOBJModel;

// Default thumbnail size, set by SetThumbnail, used by SaveTextureThumbnail
// when it is called with a size that is not positive.
KVL_EXPORT extern std::int32_t gThumbnailWidth;
KVL_EXPORT extern std::int32_t gThumbnailHeight;
