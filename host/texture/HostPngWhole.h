// The fast road for the PNG files textures mostly are: 8-bit RGB or RGBA,
// not interlaced, nothing but IHDR, pHYs, IDAT and IEND chunks. The whole
// file is read at once, its IDAT data inflated in one call by libdeflate
// (well over twice zlib's pace) into the texture's own block, and the rows
// unfiltered and turned into the host's A, R, G, B in place.
//
// Any file off that road (another chunk, a bad CRC, a stream that does not
// end with the image, an unknown filter, too little memory for the whole
// file) is declined, with the file's position and the texture's pixels left
// for the streaming decoder, which then gives every such file exactly the
// result it always gave.
#pragma once

#include <cstdio>

#include "host/texture/HostTexture.h"

// True when the whole image was decoded into texture; false when the file
// is declined.
bool DecodeWholePngTexture(std::FILE* file, HostTexture& texture);

// Test seam: false sends every PNG file to the streaming decoder, so that a
// test can compare both roads on the same file.
extern bool gHostPngWholeRoad;
