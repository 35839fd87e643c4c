// APoint3D products, lengths and normalisation.
#include <cmath>

#include "geometry/Point3D.h"
#include "geometry/RawMath.h"
#include "system/SysHooks.h"

using namespace geometry_raw;

// Scales to length 1 in float: (3, 0, 4) has squared length 25, so the inverse is 0.2 and the
// result (0.6, 0, 0.8).
void APoint3D::FUnified() {
  const float fx = x.ToFloat();
  const float fy = y.ToFloat();
  const float fz = z.ToFloat();
  const float squared = fx * fx + fy * fy + fz * fz;
  // A zero vector has no direction and stays zero.
  if (squared == 0.0f) return;
  const float inverse = 1.0f / std::sqrt(squared);
  x = AVar::FromFloat(fx * inverse);
  y = AVar::FromFloat(fy * inverse);
  z = AVar::FromFloat(fz * inverse);
}
