// ExtractResourceDataBlockAlphaNames: the alpha channel names (resource 1006)
// of an image-resources section.
#include <cstring>

#include "bitmap/psd/PSDCursor.h"
#include "bitmap/psd/PSDFile.h"
#include "system/SysHooks.h"

namespace {

constexpr std::uint16_t kAlphaNamesId = 1006;

// Steps over a Pascal string padded to an even length, its length byte included.
bool SkipPaddedName(PSDCursor& in) {
  const std::uint8_t n = in.Get8();
  return in.Skip(n + ((n + 1) % 2));
}

int CopyAlphaNames(PSDCursor data, char names[][256]) {
  int stored = 0;
  while (stored < kPSDMaxAlphaNames && data.Left() > 0) {
    const std::uint8_t n = data.Get8();
    if (!data.Has(n)) break;  // a name cut off by the end of the resource
    std::memcpy(names[stored], data.at, n);
    names[stored][n] = '\0';
    data.Skip(n);
    ++stored;
  }
  return stored;
}

}  // namespace

int ExtractResourceDataBlockAlphaNames(char* resources, int length, char names[][256]) {
  if (resources == nullptr || names == nullptr || length <= 0) return 0;
  PSDCursor in(resources, static_cast<std::size_t>(length));
  while (in.Left() > 0) {
    if (!in.Expect4("8BIM")) {
      Sys_BreakToDebugger();
      return 0;
    }
    const std::uint16_t id = in.Get16();
    SkipPaddedName(in);
    const std::uint32_t size = in.Get32();
    if (!in.ok) return 0;
    // The data is padded to an even length; a last resource may lack its pad.
    PSDCursor data = in.Take(size);
    if (!in.ok) return 0;
    if (id == kAlphaNamesId) return CopyAlphaNames(data, names);
    if (size % 2 != 0 && in.Left() > 0) in.Skip(1);
  }
  return 0;
}
