// The host's own data behind HostContext: the current mesh and bitmap that
// --mesh and --texture build, and what --save-mesh writes after the run.
#pragma once

#include <memory>
#include <string>

#include "host/HostMesh.h"
#include "host/Session.h"
#include "host/recipes/Recipes.h"
#include "host/texture/HostTexture.h"

struct HostState {
  // Filled by the mesh and texture layers; empty until an option asks for them.
  std::unique_ptr<HostMesh> mesh;  // --mesh
  HostTexture texture;             // --texture
};

// Builds the records the options ask for and points session.context at them.
bool PrepareHost(HostSession& session, const HostOptions& options, HostState& host, std::string& error);
// Work after the run (--save-mesh, --preview).
bool FinishHost(HostSession& session, const HostOptions& options, HostState& host, std::string& error);
void ReleaseHost(HostSession& session, HostState& host);
