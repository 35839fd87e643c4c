// The straightforward OBJ reader the library's reader must agree with.
#pragma once

#include <cstdint>
#include <string>

#include "obj/OBJModel.h"

// Reads path into model as OBJModel::read must: same fields, same lists,
// same message, same result.
bool OracleRead(WavefrontOBJ::OBJModel& model, const std::string& path, bool strict);

// One face corner, parsed through a string stream.
bool OracleReadVertexInfo(const std::string& token, bool hasTexture, bool hasNormal, std::int32_t& vertex,
                          std::int32_t& texture, std::int32_t& normal);
