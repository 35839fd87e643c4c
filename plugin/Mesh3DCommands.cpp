// The host mesh commands: the mesh's import transform, its polygroup names,
// the mask value, and carrying one OBJ group or smoothing group into the mesh
// as a mask or a crease line.
#include <cstring>

#include "obj/OBJModel.h"
#include "plugin/Commands.h"
#include "plugin/Mesh3DUtils.h"
#include "plugin/PluginFrame.h"
#include "plugin/PluginState.h"

namespace {

// The mask value the "mask" transfers write; set by SetMesh3DInfo("maskValue").
std::uint8_t sDefaultMaskValue = 0;

constexpr float kFailed = -1.0f;
constexpr float kVertexCountMismatch = -3.0f;

AMash3DDXF* CurrentMesh(const HostContext* ctx) { return ctx != nullptr ? ctx->currentMesh : nullptr; }

// The import-transform field a keyword names, or null.
float* ImportField(AMash3DDXF& mesh, const char* text) {
  struct Entry {
    const char* keyword;
    float AMash3DDXF::*field;
  };
  static constexpr Entry kFields[] = {
      {"importScaleX", &AMash3DDXF::importScaleX},   {"importScaleY", &AMash3DDXF::importScaleY},
      {"importScaleZ", &AMash3DDXF::importScaleZ},   {"importOffsetX", &AMash3DDXF::importOffsetX},
      {"importOffsetY", &AMash3DDXF::importOffsetY}, {"importOffsetZ", &AMash3DDXF::importOffsetZ},
  };
  for (const Entry& e : kFields) {
    if (kvl::KeywordIs(text, e.keyword)) return &(mesh.*e.field);
  }
  return nullptr;
}

float SetMaskValue(double value) {
  const auto setting = kvl::IntSettingFromValue(value);
  if (!setting) return kFailed;
  sDefaultMaskValue = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*setting) & 0xFFu);
  return 0.0f;
}

// Copies polygroup i's name into mem1. The name is read no further than its
// element, so an entry without a terminator cannot lead past the table. A
// block of no bytes can receive no name, like a missing one.
float CopyGroupName(const AMash3DDXF& mesh, double value, char* mem1, std::int32_t mem1Size) {
  const auto index = kvl::IntSettingFromValue(value);
  const HostArray* table = mesh.groupTable;
  if (!index || mem1 == nullptr || mem1Size <= 0) return kFailed;
  if (table == nullptr || table->memory == nullptr) return kFailed;
  const char* data = static_cast<const char*>(table->memory->data);
  if (data == nullptr || *index < 0 || *index >= table->count) return kFailed;
  if (table->elementSize <= 0) return kFailed;
  const std::size_t room = static_cast<std::size_t>(table->elementSize);
  const char* entry = data + static_cast<std::size_t>(*index) * room;
  const void* end = std::memchr(entry, '\0', room);
  const std::size_t length = end != nullptr ? static_cast<const char*>(end) - entry : room;
  kvl::CopyTextToMem1(std::string_view(entry, length), mem1, mem1Size);
  return 0.0f;
}

// What the two transfer commands share; the group kind decides the list the
// index is checked against and the routines called.
struct TransferKind {
  std::uint32_t (*listSize)(const WavefrontOBJ::OBJModel&);
  std::int32_t (*mask)(AMash3D*, WavefrontOBJ::OBJModel*, std::uint32_t, std::uint8_t);
  std::int32_t (*crease)(AMash3DDXF*, WavefrontOBJ::OBJModel*, std::uint32_t);
};

std::uint32_t GroupCount(const WavefrontOBJ::OBJModel& model) {
  return static_cast<std::uint32_t>(model.groupNames.size());
}
std::uint32_t SmoothingGroupCount(const WavefrontOBJ::OBJModel& model) { return model.smoothingGroupCount; }

constexpr TransferKind kGroupTransfer{GroupCount, Mesh3D_MaskGroupFromOBJ, Mesh3D_CreaseGroupsFromOBJ};
constexpr TransferKind kSmoothingTransfer{SmoothingGroupCount, Mesh3D_MaskSmoothingGroupFromOBJ,
                                          Mesh3D_CreaseSmoothingGroupFromOBJ};

float Transfer(const TransferKind& kind, const char* text, double value, HostContext* ctx) {
  WavefrontOBJ::OBJModel* model = gOBJModel;
  if (model == nullptr || text == nullptr || !(value > 0.0)) return kFailed;
  const std::uint32_t n = kvl::IndexFromValue(value);
  if (n > kind.listSize(*model)) return kFailed;
  // A value between 0 and 1 gives n = 0: the index below names nothing, and the
  // routine refuses it once the checks before it have passed.
  const std::uint32_t index = n - 1;
  const bool mask = kvl::KeywordIs(text, "mask");
  if (!mask && !kvl::KeywordIs(text, "crease")) return kFailed;
  AMash3DDXF* mesh = CurrentMesh(ctx);
  if (mesh == nullptr) return kFailed;
  // The plain record and the extended one are the same host object.
  AMash3D* plain = reinterpret_cast<AMash3D*>(mesh);
  if (model->vertices->count != Mesh3D_GetVertexAttribCount(plain)) return kVertexCountMismatch;
  const std::int32_t result =
      mask ? kind.mask(plain, model, index, sDefaultMaskValue) : kind.crease(mesh, model, index);
  return static_cast<float>(result);
}

}  // namespace

extern "C" float SetMesh3DInfo(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    AMash3DDXF* mesh = CurrentMesh(ctx);
    // Also for "maskValue", which does not touch the mesh.
    if (mesh == nullptr || text == nullptr) return kFailed;
    if (kvl::KeywordIs(text, "maskValue")) return SetMaskValue(value);
    if (kvl::KeywordIs(text, "smoothAll")) return static_cast<float>(Mesh3D_ClearAllCreasing(mesh));
    if (float* field = ImportField(*mesh, text)) {
      *field = static_cast<float>(value);
      return 0.0f;
    }
    return kFailed;
  });
}

extern "C" float GetMesh3DInfo(KVL_COMMAND_PARAMS) {
  (void)mem2, (void)mem2Size;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    AMash3DDXF* mesh = CurrentMesh(ctx);
    if (mesh == nullptr || text == nullptr) return kFailed;
    if (kvl::KeywordIs(text, "groupCount")) {
      return mesh->groupTable != nullptr ? static_cast<float>(mesh->groupTable->count) : kFailed;
    }
    if (kvl::KeywordIs(text, "groupName")) return CopyGroupName(*mesh, value, mem1, mem1Size);
    if (const float* field = ImportField(*mesh, text)) return *field;
    return kFailed;
  });
}

extern "C" float SetMesh3DFromOBJGroup(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size;
  return kvl::GuardCommand(kFailed, [&] { return Transfer(kGroupTransfer, text, value, ctx); });
}

extern "C" float SetMesh3DFromOBJSmoothGroup(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size;
  return kvl::GuardCommand(kFailed, [&] { return Transfer(kSmoothingTransfer, text, value, ctx); });
}
