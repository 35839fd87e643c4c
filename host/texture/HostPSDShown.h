// The image a PSD file shows, as kvlhost hands it on (psd-export, --texture,
// thumbnail): red, green and blue whatever the file's colour mode, and alpha
// 255 where the file gives no transparency. The library's LoadPSD places
// file channels 0 to 3 as they are; this turns them into what the mode means.
#pragma once

#include <string>

#include "bitmap/BitMap.h"

struct PSDShownInfo {
  unsigned mode = 0;
  bool fromLayer = false;  // false when the file has no layer records and the merged image was taken
  bool alphaFromFile = false;
};

// The merged image or, with firstLayer, the first layer record's pixels of
// the file whose whole bytes are block[0, size) (a block of MY_MEM_MALLOC,
// which it releases) into map: an uncropped 32-bit map,
// bytes alpha, red, green, blue. RGB as stored; greyscale and duotone (which stores grey) with the grey
// in red, green and blue; indexed through the file's colour table; CMYK
// converted as a reader without a colour profile does (red = (255 - cyan ink)
// x (255 - black ink) / 255, rounded, as the file stores 255 - ink). Alpha
// comes from the channel after the colours (the transparency channel of a
// layer). Other modes (bitmap, multichannel, Lab) are refused by name. The
// file is decoded once, from the block. False with error set (no
// file name in it; "out of memory" when the library's allocator refused a
// block since the caller cleared its flag) and the map without a buffer on a
// refusal.
bool LoadPSDShown(char* block, int size, bool firstLayer, ABitMap& map, PSDShownInfo& info,
                  std::string& error);

// "RGB", "grayscale", "indexed", "CMYK", ... for a header's colour mode.
const char* PSDModeName(unsigned mode);

// Why the library's readers refuse the file at path, as the library says it.
std::string PSDRefusalReason(const std::string& path, bool firstLayer);
