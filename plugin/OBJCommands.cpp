// The OBJ model commands: load a file as the current model, ask for its
// counts, groups and smoothing groups, write all or part of it, mirror it,
// give it another file's vertex positions, and free it; plus the two
// line-by-line rewrites of OBJ files that need no model.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "obj/OBJModel.h"
#include "obj/lean/LeanOBJ.h"
#include "plugin/Commands.h"
#include "plugin/PluginFrame.h"
#include "plugin/PluginState.h"

using WavefrontOBJ::OBJModel;

namespace {

constexpr float kFailed = -1.0f;

// Commands always build models with small blocks: most meshes a script loads
// are far below the sizes the large blocks are meant for.
constexpr bool kSmallBlocks = true;

void DeleteCurrentModel() {
  delete gOBJModel;
  gOBJModel = nullptr;
}

std::uint32_t GroupCount(const OBJModel& model) {
  return static_cast<std::uint32_t>(model.groupNames.size());
}

// mem1 as a block the command may write a text into.
bool HasOutputBlock(const char* mem1, std::int32_t mem1Size) { return mem1 != nullptr && mem1Size > 0; }

}  // namespace

extern "C" float LoadOBJFile(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    // The previous model goes first, whatever the outcome of this call.
    DeleteCurrentModel();
    if (text == nullptr) return 0.0f;
    auto model = std::make_unique<OBJModel>(kSmallBlocks);
    if (!model->read(text, /*strict=*/false)) {
      if (!model->message.empty()) kvl::CopyTextToMem1(model->message, mem1, mem1Size);
      return kFailed;
    }
    // Warnings of the lenient read stay in the model's message.
    gOBJModel = model.release();
    return kvl::CountToFloat(GroupCount(*gOBJModel));
  });
}

extern "C" float FreeOBJModel(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  DeleteCurrentModel();
  return 0.0f;
}

extern "C" float GetOBJInfo(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  // This command reports every failure with 0.
  return kvl::GuardCommand(0.0f, [&]() -> float {
    const OBJModel* model = gOBJModel;
    if (model == nullptr || text == nullptr) return 0.0f;
    if (kvl::KeywordIs(text, "vertexCount")) return kvl::CountToFloat(model->vertices->count);
    if (kvl::KeywordIs(text, "faceCount")) return kvl::CountToFloat(model->faces->count);
    if (kvl::KeywordIs(text, "groupCount")) return kvl::CountToFloat(GroupCount(*model));
    if (kvl::KeywordIs(text, "smoothGroupCount")) {
      return kvl::CountToFloat(model->smoothingGroupCount);
    }
    return 0.0f;
  });
}

extern "C" float GetOBJGroupInfo(KVL_COMMAND_PARAMS) {
  (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    OBJModel* model = gOBJModel;
    if (model == nullptr || text == nullptr || !(value > 0.0)) return kFailed;
    // A value between 0 and 1 passes with k = 0.
    const std::uint32_t k = kvl::IndexFromValue(value);
    if (k > GroupCount(*model)) return kFailed;
    if (kvl::KeywordIs(text, "name")) {
      if (k == 0) return kFailed;
      // A block of no bytes can receive no name, like a missing one.
      if (!HasOutputBlock(mem1, mem1Size)) return -2.0f;
      kvl::CopyTextToMem1(model->groupNames[k - 1], mem1, mem1Size);
      return 0.0f;
    }
    if (kvl::KeywordIs(text, "vertexCount")) {
      // For k = 0 the index wraps to a number that names no group: count 0.
      unsigned long first = 0;
      return kvl::CountToFloat(model->GetGroupVertexRange(k - 1, first));
    }
    return kFailed;
  });
}

extern "C" float GetOBJSmoothGroupInfo(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    const OBJModel* model = gOBJModel;
    if (model == nullptr || text == nullptr) return kFailed;
    if (kvl::KeywordIs(text, "count")) return kvl::CountToFloat(model->smoothingGroupCount);
    if (kvl::KeywordIs(text, "value")) {
      if (!(value > 0.0)) return kFailed;
      const std::uint32_t k = kvl::IndexFromValue(value);
      if (k == 0 || k > model->smoothingGroupCount) return kFailed;
      return kvl::CountToFloat(model->smoothingGroups[k - 1]);
    }
    return kFailed;
  });
}

extern "C" float ExportOBJGroup(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    OBJModel* model = gOBJModel;
    if (model == nullptr || text == nullptr) return kFailed;
    // 0, values below 1, negatives and NaN all select the whole model.
    const std::uint32_t k = kvl::IndexFromValue(value);
    if (k > GroupCount(*model)) return kFailed;
    const bool written = k == 0 ? model->write(text, true, nullptr) : model->WriteGroup(text, k - 1, nullptr);
    return written ? 0.0f : kFailed;
  });
}

extern "C" float ExportOBJSmoothGroup(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    OBJModel* model = gOBJModel;
    if (model == nullptr || text == nullptr || !(value > 0.0)) return kFailed;
    const std::uint32_t k = kvl::IndexFromValue(value);
    if (k > model->smoothingGroupCount) return kFailed;
    // A value between 0 and 1 writes the faces without a smoothing group.
    const std::uint32_t number = k == 0 ? 0 : model->smoothingGroups[k - 1];
    return model->WriteSmoothingGroup(text, number, nullptr) ? 0.0f : kFailed;
  });
}

extern "C" float FlipOBJModel(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    if (gOBJModel == nullptr) return kFailed;
    gOBJModel->FlipAxis(0);
    return 0.0f;
  });
}

extern "C" float ReplaceOBJVertices(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    OBJModel* model = gOBJModel;
    if (model == nullptr || text == nullptr || text[0] == '\0') return kFailed;
    auto other = std::make_unique<OBJModel>(kSmallBlocks);
    if (!other->read(text, /*strict=*/false)) return -2.0f;
    // On success the other model leaves with the old positions.
    return model->SwapVertices(*other) ? 0.0f : -3.0f;
  });
}

extern "C" float ScaleOBJModel(KVL_COMMAND_PARAMS) {
  (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    if (text == nullptr) return kFailed;
    if (!LeanReadOBJ(text, static_cast<float>(value))) return kFailed;
    // An output path without a terminator inside its block is a missing path.
    const auto output = kvl::PathFromMem1(mem1, mem1Size);
    if (!output || !LeanWriteOBJ(output->data())) {
      // The lines read stay for no one: a later write without a new read
      // would put this file's contents where it was not asked to.
      inOBJ.clear();
      return -2.0f;
    }
    return 0.0f;
  });
}

extern "C" float SwapVertices(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kFailed, [&]() -> float {
    const auto destination = kvl::PathFromMem1(mem1, mem1Size);
    if (text == nullptr || !destination) return -2.0f;
    return LeanSwapVerts(text, destination->data()) ? 0.0f : kFailed;
  });
}
