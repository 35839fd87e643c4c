// The recipes that carry an OBJ group into the host mesh: mask and crease.
//
// Without --mesh the recipe builds the host mesh from the model itself, so
// the two always match; with --mesh the given mesh is used as it is.
#include <cstdio>
#include <memory>

#include "host/HostMesh.h"
#include "host/recipes/RecipeOBJ.h"
#include "host/recipes/RecipePreview.h"
#include "host/recipes/RecipeSteps.h"

namespace {

constexpr double kDefaultMaskValue = 255.0;

struct TransferArgs {
  std::string model;
  double group = 0.0;
  bool hasGroup = false;
  double maskValue = kDefaultMaskValue;
  bool smooth = false;
  std::string saveMesh;
  std::string preview;
  PreviewSettings previewSettings;
  bool previewOptions = false;  // --view, --size or --background given
};

// Parses the arguments of mask (withValue) or crease; empty problem on success.
std::string ParseTransferArgs(const std::vector<std::string>& args, bool withValue, TransferArgs& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasNext = i + 1 < args.size();
    std::string problem;
    if (ParsePreviewOption(args, i, out.previewSettings, problem)) {
      if (!problem.empty()) return problem;
      out.previewOptions = true;
    } else if (a == "--group" && hasNext) {
      const auto k = RecipeNumber(args[++i]);
      if (!k) return "--group takes a number";
      out.group = *k;
      out.hasGroup = true;
    } else if (a == "--value" && hasNext && withValue) {
      const auto v = RecipeNumber(args[++i]);
      if (!v || !(*v >= 0.0 && *v <= 255.0)) return "--value takes a number from 0 to 255";
      out.maskValue = *v;
    } else if (a == "--smooth") {
      out.smooth = true;
    } else if (a == "--save-mesh" && hasNext) {
      out.saveMesh = args[++i];
    } else if (a == "--preview" && hasNext) {
      out.preview = args[++i];
    } else if (out.model.empty() && !a.empty() && a[0] != '-') {
      out.model = a;
    } else {
      return "unexpected argument " + a;
    }
  }
  if (out.model.empty()) return "give an OBJ file";
  if (!out.hasGroup) return "give --group K";
  if (out.previewOptions && out.preview.empty()) return "--view, --size and --background go with --preview";
  return "";
}

// The host mesh the recipe built for itself, detached from the session when
// the recipe ends.
struct OwnMesh {
  HostSession& session;
  std::unique_ptr<HostMesh> mesh;
  ~OwnMesh() {
    if (mesh != nullptr) session.context.currentMesh = nullptr;
  }
};

int Transfer(HostSession& session, HostOptions& options, const std::vector<std::string>& args, bool mask) {
  const char* recipe = mask ? "mask" : "crease";
  TransferArgs t;
  const std::string problem = ParseTransferArgs(args, mask, t);
  if (!problem.empty()) return RecipeUsage(recipe, problem);

  OwnMesh own{session, nullptr};
  std::string savePath = t.saveMesh;
  std::string previewPath = t.preview;
  if (session.context.currentMesh == nullptr) {
    std::string error;
    if (!AttachHostMesh(session, t.model, own.mesh, error)) {
      std::fprintf(stderr, "kvlhost %s: %s\n", recipe, error.c_str());
      return kRecipeFailed;
    }
    // This mesh is the recipe's own; a --save-mesh given before the recipe
    // name means it too, and nothing is left for the end of the run.
    if (savePath.empty()) savePath = options.saveMeshPath;
    if (previewPath.empty()) previewPath = options.previewPath;
    options.saveMeshPath.clear();
    options.previewPath.clear();
  } else {
    // The mesh of --mesh is saved and drawn at the end of the run.
    if (!savePath.empty()) options.saveMeshPath = savePath;
    if (!previewPath.empty()) {
      options.previewPath = previewPath;
      options.previewSettings = t.previewSettings;
    }
    savePath.clear();
    previewPath.clear();
  }

  RecipeModelScope scope{session};
  if (!RecipeStep(session, "LoadOBJFile", t.model.c_str()).ok) return kRecipeFailed;
  if (mask && !RecipeStep(session, "SetMesh3DInfo", "maskValue", t.maskValue).ok) {
    return kRecipeFailed;
  }
  const char* command = t.smooth ? "SetMesh3DFromOBJSmoothGroup" : "SetMesh3DFromOBJGroup";
  const RecipeStepResult step = RecipeStep(session, command, recipe, t.group);
  if (!step.ok) return kRecipeFailed;
  std::printf("%s %s %s: %s %s\n", recipe, t.smooth ? "smoothing group" : "group",
              FormatNumber(t.group).c_str(), FormatResult(step.result).c_str(),
              mask ? "corners written" : "crease edges found");
  std::fflush(stdout);

  if (own.mesh != nullptr && !savePath.empty()) {
    std::string error;
    if (!SaveHostMesh(*own.mesh, savePath, error)) {
      std::fprintf(stderr, "kvlhost %s: %s\n", recipe, error.c_str());
      return kRecipeFailed;
    }
  }
  if (own.mesh != nullptr && !previewPath.empty() &&
      !WriteRecipeMeshPreview(recipe, *own.mesh, t.previewSettings, previewPath)) {
    return kRecipeFailed;
  }
  return 0;
}

}  // namespace

int RecipeMask(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  return Transfer(session, options, args, true);
}

int RecipeCrease(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  return Transfer(session, options, args, false);
}
