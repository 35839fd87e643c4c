// The 3-D point record in 16.16 fixed point.
#pragma once

#include "geometry/Var.h"

struct APoint3D {
  AVar x;
  AVar y;
  AVar z;
};
