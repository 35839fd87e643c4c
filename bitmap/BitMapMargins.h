// Margin bookkeeping shared by the files that rebuild a map's buffer.
#pragma once

#include "bitmap/BitMap.h"

// A buffer that holds exactly the stored area is uncropped; margins left over
// from earlier contents would describe pixels that do not exist.
inline void ClearMargins(ABitMap& map) {
  map.leftMargin = 0;
  map.rightMargin = 0;
  map.topMargin = 0;
  map.bottomMargin = 0;
}
