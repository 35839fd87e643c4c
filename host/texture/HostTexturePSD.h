// PSD files as the host's current texture (--texture FILE.psd), read with the
// library's LoadPSD.
#pragma once

#include <string>

#include "host/texture/HostTexture.h"

// True when the file starts with the PSD signature 8BPS.
bool HostTextureIsPSD(const std::string& path);

// The merged image of a PSD file into texture: 32 bits a pixel, the whole
// image stored, outside value 0; files of fewer than four channels get alpha
// 255, as images without alpha do. False with error set when LoadPSD refuses
// the file.
bool LoadHostTexturePSD(const std::string& path, HostTexture& texture, std::string& error);

// Why the reader refuses a PSD file, as far as its header tells.
std::string PSDRefusalReason(const std::string& path);
