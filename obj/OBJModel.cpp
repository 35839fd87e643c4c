/*
 * Builds and tears down a model's element arrays and keeps its list of materials. The four arrays
 * are made together in the constructor and deleted with the optional vertex-to-face links in the
 * destructor. Material lookups are linear searches by exact name, and a material's position is
 * also its position in materialFaces.
 */
#include "obj/OBJModel.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "obj/OBJModelBlockSizes.h"

namespace WavefrontOBJ {

OBJModelBlockSizes gOBJModelBlockSizes;

OBJModel::OBJModel(bool smallBlocks) {
  const OBJModelBlockSizes sizes = gOBJModelBlockSizes;
  const std::uint32_t block = std::max<std::uint32_t>(1, smallBlocks ? sizes.small : sizes.large);
  // Built as owners first, so a failure part way releases what was made.
  auto newVertices = std::make_unique<OBJVectorArray>(block);
  auto newNormals = std::make_unique<OBJVectorArray>(block);
  auto newTextureCoords = std::make_unique<OBJVectorArray>(2 * block);
  auto newFaces = std::make_unique<OBJFaceArray>(block);
  // The destructor does not run when a constructor throws, so the raw members take ownership only
  // after all four allocations have succeeded.
  vertices = newVertices.release();
  normals = newNormals.release();
  textureCoords = newTextureCoords.release();
  faces = newFaces.release();
}

OBJModel::~OBJModel() {
  delete faces;
  delete normals;
  delete textureCoords;
  delete vertices;
  delete vertexFaceLinks;
}

std::int32_t OBJModel::getMaterialIndex(const std::string& name) const {
  for (std::size_t i = 0; i < materials.size(); ++i) {
    if (materials[i].name == name) return static_cast<std::int32_t>(i);
  }
  return -1;
}

OBJMaterial& OBJModel::getMaterial(const std::string& name) {
  // vector::at raises the standard out-of-range error for -1 (as size_t).
  return materials.at(static_cast<std::size_t>(getMaterialIndex(name)));
}

const OBJMaterial& OBJModel::getMaterial(const std::string& name) const {
  return materials.at(static_cast<std::size_t>(getMaterialIndex(name)));
}

// Growing the vector may move its elements, so references from getMaterial must not be kept across
// this call.
void OBJModel::addMaterial(const OBJMaterial& material) {
  materials.push_back(material);
  materialFaces.emplace_back();
}

}  // namespace WavefrontOBJ
