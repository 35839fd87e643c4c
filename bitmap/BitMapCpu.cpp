/*
 * Caches one environment variable's verdict on vector code.
 */
#include "bitmap/BitMapCpu.h"

#include <cstdlib>

namespace kvlpixels {

bool SimdDisabledBy(const char* value) {
  // Values such as "00" or "false" also return true: only an exact "0" is exempt.
  return value != nullptr && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
}

bool VectorPathsAllowed() {
  static const bool allowed = !SimdDisabledBy(std::getenv("KVL_DISABLE_SIMD"));
  return allowed;
}

}  // namespace kvlpixels
