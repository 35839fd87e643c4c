// The block sizes a new model's arrays are built with, held in one place so a
// test can change them for every model built afterwards, the models the
// library makes itself included (ExtractGroup's, LoadOBJFile's,
// ReplaceOBJVertices'). Real meshes want the defaults; a test that builds
// thousands of tiny models (the fuzz targets) sets a few elements a block, so
// that a model costs bytes rather than megabytes of cleared faces and block
// borders fall where small inputs reach them.
//
// Internal: not exported, read by the OBJModel constructor on whatever thread
// builds the model, so set it only while no model is being built.
#pragma once

#include <cstdint>

namespace WavefrontOBJ {

struct OBJModelBlockSizes {
  std::uint32_t small = 4000;   // vectors or faces a block for OBJModel(true)
  std::uint32_t large = 16000;  // for OBJModel(false)
};
// Texture coordinates get twice the size: models hold more of them.

// The sizes in force; a size of 0 is taken as 1.
extern OBJModelBlockSizes gOBJModelBlockSizes;

}  // namespace WavefrontOBJ
