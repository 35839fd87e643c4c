// One material of an MTL library, a plain value record.
#pragma once

#include <string>

#include "system/Export.h"

namespace WavefrontOBJ {

struct KVL_EXPORT OBJMaterial {
  std::string name;          // newmtl
  double Kd[3] = {0, 0, 0};  // kd
  double Ka[3] = {0, 0, 0};  // ka
  double Ks[3] = {0, 0, 0};  // ks
  double Ns = 0.0;           // ns
  double d = 1.0;            // d
  double Ni = 1.0;           // ni
  double illum = 0.0;        // illum, kept as read (a double)
  std::string mapKd;         // map_kd, with the library's folder prefix
  std::string mapKs;         // map_ks, with the prefix
  std::string mapKa;         // map_ka, as written (no prefix)
  std::string mapBump;       // map_bump, with the prefix
  std::string mapD;          // map_d, with the prefix
};

}  // namespace WavefrontOBJ
