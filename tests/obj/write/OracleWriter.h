// Reference versions of the model writer and the lean line functions, used
// by the differential tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "obj/OBJModel.h"

namespace objoracle {

bool Write(const WavefrontOBJ::OBJModel& model, const char* path, bool faceOrder,
           const char* materialLibrary);
bool WriteGroup(const WavefrontOBJ::OBJModel& model, const char* path, std::uint32_t group,
                const char* materialLibrary);
bool WriteSmoothingGroup(const WavefrontOBJ::OBJModel& model, const char* path, std::uint32_t smoothingGroup,
                         const char* materialLibrary);

// The lean functions over their own line list.
extern std::vector<std::string> leanLines;
bool LeanRead(const char* path, float scale);
bool LeanWrite(const char* path);
bool LeanSwap(const char* source, const char* destination);

}  // namespace objoracle
