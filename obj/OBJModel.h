// One Wavefront OBJ model in memory: positions, texture coordinates, normals,
// faces, named groups, smoothing-group numbers and materials, with its
// reader, writer, queries and edits. Every index held here is 0-based.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "obj/OBJBasic.h"
#include "obj/OBJElementList.h"
#include "obj/OBJFaceArray.h"
#include "obj/OBJLinkArray.h"
#include "obj/OBJMaterial.h"
#include "obj/OBJVectorArray.h"
#include "system/Export.h"

namespace WavefrontOBJ {

// Most distinct smoothing-group numbers a model records.
inline constexpr std::uint32_t kOBJMaxSmoothingGroups = 256;

class KVL_EXPORT OBJModel {
 public:
  // Problems met by the last read, in order; emptied when a read starts.
  std::string message;
  OBJVectorArray* vertices = nullptr;         // owned
  OBJVectorArray* normals = nullptr;          // owned
  OBJVectorArray* textureCoords = nullptr;    // owned
  std::vector<OBJMaterial> materials;         // in the order read
  OBJFaceArray* faces = nullptr;              // owned
  OBJLinkArray* vertexFaceLinks = nullptr;    // owned; null until LinkVertsToFaces
  std::vector<OBJElementList> materialFaces;  // parallel to materials
  std::vector<std::string> groupNames;        // in the order each got its first face
  std::map<std::string, OBJElementList> groups;
  std::uint32_t smoothingGroupCount = 0;
  std::uint32_t smoothingGroups[kOBJMaxSmoothingGroups] = {};

  // Small blocks: 4000 vectors or faces (8000 texture coordinates) per
  // block; large: 16000 (32000). Tests may change both (OBJModelBlockSizes.h).
  explicit OBJModel(bool smallBlocks);
  ~OBJModel();
  OBJModel(const OBJModel&) = delete;
  OBJModel& operator=(const OBJModel&) = delete;

  // ---- reading OBJ files (OBJReader.cpp) ----

  // Appends the file's contents to the model. Strict mode stops at the first
  // problem; lenient mode skips what it cannot use, except index errors. True
  // when the whole file was read; message lists every problem either way.
  bool read(const std::string& path, bool strict);
  // Everything up to and including the last '/' or '\'; empty without either.
  static std::string getPath(const std::string& path);
  // Parses one face corner "v", "v/t", "v/t/n" or "v//n" (the flags give the
  // form; any single byte separates). False unless the whole token was read.
  bool readVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                      std::int32_t& texture, std::int32_t& normal);
  // Computes the face's normal and centre, appends it and files it under its
  // material. False, nothing recorded, when the face cannot be stored.
  bool addFace(OBJFace& face);
  // Appends face to the named group, creating the group on first use.
  void addFaceToGroup(const std::string& name, std::uint32_t face);

  // ---- material libraries (OBJMaterialReader.cpp, OBJModel.cpp) ----

  // Reads one MTL library, appending a new material to list for every
  // "newmtl" line; the caller owns and deletes the list's materials.
  bool readMaterialFile(const std::string& libraryPath, std::vector<OBJMaterial*>& list, bool strict);
  // Extracts up to three white-space separated doubles; a value that cannot
  // be read leaves its slot as it was.
  void readThreeDouble(double* values, std::istream& stream);
  // Position of the first material named exactly name; -1 when there is none.
  std::int32_t getMaterialIndex(const std::string& name) const;
  // Throws std::out_of_range for a name that is not a material.
  OBJMaterial& getMaterial(const std::string& name);
  const OBJMaterial& getMaterial(const std::string& name) const;
  // Appends a copy and an empty face list, keeping the two lists parallel.
  void addMaterial(const OBJMaterial& material);

  // ---- writing OBJ files (OBJWriter.cpp) ----

  // The whole model, faces in file order (faceOrder) or group by group.
  bool write(const char* path, bool faceOrder, const char* materialLibrary) const;
  // One group (0-based position in groupNames), vertices renumbered from 1.
  bool WriteGroup(const char* path, std::uint32_t group, const char* materialLibrary) const;
  // The faces whose smoothingGroup is the number itself, renumbered from 1.
  bool WriteSmoothingGroup(const char* path, std::uint32_t smoothingGroup, const char* materialLibrary) const;
  // The comment header; a count of 0 stands for the model's own count.
  void WriteHeader(std::ostream& out, const char* materialLibrary, unsigned long vertexCount,
                   unsigned long faceCount) const;
  // A new model owned by the caller holding one group's span and faces; null
  // when the group has no usable span or memory runs out.
  OBJModel* ExtractGroup(std::uint32_t group) const;

  // ---- queries and edits (OBJQueries.cpp) ----

  // Span of vertex indices used by a group: count = largest - first + 1, or
  // 0 when there is none. first starts at the vertex count.
  unsigned long GetGroupVertexRange(std::uint32_t group, unsigned long& first) const;
  unsigned long GetSmoothingGroupVertexRange(std::uint32_t smoothingGroup, unsigned long& first) const;
  std::uint32_t GetSmoothingGroupFaceCount(std::uint32_t smoothingGroup) const;
  // False for a name that is not a group.
  bool IsFaceInGroup(std::uint32_t face, const std::string& name) const;
  // The first group in groupNames order that holds face; "default" for none.
  std::string GetFaceGroupName(std::uint32_t face) const;
  // Throws std::out_of_range("Out of bounds") for a name that is not a group.
  const OBJElementList& getGroupElements(const std::string& name) const;
  // Builds vertexFaceLinks once; later calls return true and change nothing.
  bool LinkVertsToFaces();
  // Faces using vertex v; -1 without links or for v out of range.
  std::int32_t GetVertToFaceCount(unsigned long v) const;
  // The k-th face using vertex v; 0 without links or out of range.
  std::uint32_t GetFaceForVertexIndex(unsigned long v, std::int32_t k) const;
  // Every vertex of this model occurs exactly in other; false when this has none.
  bool IsSubsetOf(const OBJModel& other) const;

  // Multiplies x, y, z of every vertex; faces keep their normal and centre.
  void ReSizeVerts(float factor);
  // Flips the sign bit of x (0), y (1) or z (anything else) of every vertex,
  // then recomputes every face's normal and centre.
  void FlipAxis(std::int32_t axis);
  // Exchanges the vertex arrays when both hold the same count; else false.
  bool SwapVertices(OBJModel& other);

  // Even-odd test of (u, v) against the face's texture-space polygon. False
  // for a face without texture indices or with an index beyond textureCoords.
  bool insideTexture(const OBJFace& face, double u, double v) const;
  // Clips the segment a-b against the face's (convex, counter-clockwise)
  // texture-space polygon; entry and exit receive the inside part.
  bool intersectTexture(const OBJVector& a, const OBJVector& b, const OBJFace& face, OBJVector& entry,
                        OBJVector& exit) const;
};

}  // namespace WavefrontOBJ
