/*
 * Holds the single, constant-initialised definitions of state shared between commands.
 */
#include "plugin/PluginState.h"

WavefrontOBJ::OBJModel* gOBJModel = nullptr;
std::int32_t gThumbnailWidth = 0;
std::int32_t gThumbnailHeight = 0;
