// The image decoders behind LoadHostTexture, one a format. Each reads the
// open file from its start, and on success leaves the texture's pixels and
// record set through PrepareHostPixels; on failure it sets error to the
// reason (without the file's name) and returns false.
#pragma once

#include <cstdio>
#include <string>

#include "host/texture/HostTexture.h"

bool DecodePngTexture(std::FILE* file, HostTexture& texture, std::string& error);
bool DecodeJpegTexture(std::FILE* file, HostTexture& texture, std::string& error);
bool DecodePnmTexture(std::FILE* file, HostTexture& texture, std::string& error);
// The merged image, as LoadPSDShown shows it.
bool DecodePSDTexture(std::FILE* file, HostTexture& texture, std::string& error);

// Room for a width x height image in texture (rows of width * 4 bytes) and
// its record filled in; null, with error set, when a side is not 1 to
// 32767 or the memory is not there.
std::uint8_t* PrepareHostPixels(HostTexture& texture, long width, long height, std::string& error);

// Fills in the record of a texture whose pixels already hold a width x height
// image (sides 1 to 32767): 32 bits a pixel, the whole image stored, no
// margins, outside value 0. PrepareHostPixels ends with it; a decoder that
// sizes the pixels itself (the whole-file PNG path) calls it directly.
void PointHostRecordAtPixels(HostTexture& texture, long width, long height);
