/*
 * Prepares the mesh and bitmap before a run, writes the results after it and lets the data go at
 * the end. HostState owns the data and session.context only points into it, so the state must stay
 * in place until ReleaseHost.
 */
#include "host/HostSetup.h"

#include "host/recipes/RecipePreview.h"

// The mesh comes first, so a texture that fails to load leaves the mesh attached; ReleaseHost
// handles that half-prepared state too.
bool PrepareHost(HostSession& session, const HostOptions& options, HostState& host, std::string& error) {
  if (!options.meshPath.empty() && !AttachHostMesh(session, options.meshPath, host.mesh, error)) {
    return false;
  }
  if (!options.texturePath.empty()) {
    if (!LoadHostTexture(options.texturePath, host.texture, error)) return false;
    session.context.currentBitmap = &host.texture.record;
  }
  return true;
}

// Stops at the first failure: a mesh that cannot be saved gets no preview.
bool FinishHost(HostSession& session, const HostOptions& options, HostState& host, std::string& error) {
  (void)session;
  if (!options.saveMeshPath.empty()) {
    if (host.mesh == nullptr) {
      error = "--save-mesh needs --mesh";
      return false;
    }
    if (!SaveHostMesh(*host.mesh, options.saveMeshPath, error)) return false;
  }
  if (!options.previewPath.empty()) {
    if (host.mesh == nullptr) {
      error = "--preview needs --mesh";
      return false;
    }
    if (!WriteRecipeMeshPreview("--preview", *host.mesh, options.previewSettings, options.previewPath)) {
      error = "no preview written";
      return false;
    }
  }
  return true;
}

// Each context pointer is cleared before its data goes, so it never points at freed memory.
void ReleaseHost(HostSession& session, HostState& host) {
  session.context.currentMesh = nullptr;
  host.mesh.reset();
  session.context.currentBitmap = nullptr;
  ReleaseHostTexture(host.texture);
}
