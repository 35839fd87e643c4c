// ABitMap normal maps: channels 1-3 of a 32-bit pixel read as a vector in
// -1 .. 1, renormalised, optionally scaled by the cavity shade in channel 0.
#include <algorithm>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapPlane.h"
#include "geometry/Point3D.h"
#include "system/SysHooks.h"

using namespace kvlpixels;

namespace {

// (c - 128) / 128 in 16.16.
AVar Component(std::uint8_t c) { return AVar::FromRaw((std::int32_t{c} - 128) * 512); }

// -1 .. 1 in 16.16 back to 0 .. 255.
std::uint8_t ChannelOf(AVar v) {
  const std::int64_t shifted = std::clamp<std::int64_t>(std::int64_t{v.raw} + 65536, 0, 131071);
  return static_cast<std::uint8_t>(shifted >> 9);
}

// The unit vector of pixel p's channels 1-3, or false for a pixel whose
// channels 1-3 are all 0 (left alone).
bool UnitNormal(const std::uint8_t* p, APoint3D& n) {
  if (p[1] == 0 && p[2] == 0 && p[3] == 0) return false;
  n.x = Component(p[1]);
  n.y = Component(p[2]);
  n.z = Component(p[3]);
  n.FUnified();
  return true;
}

void WriteNormal(std::uint8_t* p, const APoint3D& n) {
  p[1] = ChannelOf(n.x);
  p[2] = ChannelOf(n.y);
  p[3] = ChannelOf(n.z);
}

template <class Fn>
void ForEachStoredPixel(ABitMap& map, Fn fn) {
  if (map.bitsPerPixel != 32) {
    Sys_BreakToDebugger();
    return;
  }
  const Plane plane = StoredPlane(map);
  for (int row = 0; row < plane.height; ++row) {
    std::uint8_t* p = plane.At(0, row);
    for (int i = 0; i < plane.width; ++i, p += 4) fn(p);
  }
}

}  // namespace

void ABitMap::Normalize() {
  ForEachStoredPixel(*this, [](std::uint8_t* p) {
    APoint3D n;
    if (UnitNormal(p, n)) WriteNormal(p, n);
  });
}

void ABitMap::NormalizeCavityShade() {
  ForEachStoredPixel(*this, [](std::uint8_t* p) {
    APoint3D n;
    if (p[0] == 0 || !UnitNormal(p, n)) return;
    const AVar shade = AVar::FromRaw((std::int32_t{p[0]} + 2) * 256);
    n.x = AVar_FixedMultiply(n.x, shade);
    n.y = AVar_FixedMultiply(n.y, shade);
    n.z = AVar_FixedMultiply(n.z, shade);
    WriteNormal(p, n);
  });
}
