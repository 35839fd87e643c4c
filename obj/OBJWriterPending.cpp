// Placeholders until the writer lands: every writer reports failure, so no
// caller mistakes them for a written file.
#include "obj/OBJModel.h"

namespace WavefrontOBJ {

bool OBJModel::write(const char*, bool, const char*) const { return false; }
bool OBJModel::WriteGroup(const char*, std::uint32_t, const char*) const { return false; }
bool OBJModel::WriteSmoothingGroup(const char*, std::uint32_t, const char*) const { return false; }
void OBJModel::WriteHeader(std::ostream&, const char*, unsigned long, unsigned long) const {}
OBJModel* OBJModel::ExtractGroup(std::uint32_t) const { return nullptr; }

}  // namespace WavefrontOBJ
