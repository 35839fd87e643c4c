#include "host/HostSetup.h"

bool PrepareHost(HostSession& session, const HostOptions& options, HostState& host,
                 std::string& error) {
  (void)session, (void)host;
  if (!options.meshPath.empty()) {
    error = "--mesh is not available in this build";
    return false;
  }
  if (!options.texturePath.empty()) {
    if (!LoadHostTexture(options.texturePath, host.texture, error)) return false;
    session.context.currentBitmap = &host.texture.record;
  }
  return true;
}

bool FinishHost(HostSession& session, const HostOptions& options, HostState& host,
                std::string& error) {
  (void)session, (void)host;
  if (!options.saveMeshPath.empty()) {
    error = "--save-mesh needs --mesh";
    return false;
  }
  return true;
}

void ReleaseHost(HostSession& session, HostState& host) {
  ReleaseHostTexture(host.texture);
  session.context.currentMesh = nullptr;
  session.context.currentBitmap = nullptr;
}
