// The 3-D point record in 16.16 fixed point.
#pragma once

#include "system/Export.h"

#include "geometry/Var.h"

struct KVL_EXPORT APoint3D {
  AVar x;
  AVar y;
  AVar z;
};
