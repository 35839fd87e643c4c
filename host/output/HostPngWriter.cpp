#include "host/output/HostPngWriter.h"

#include <vector>

#include "system/SysReplaceFile.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

void Collect(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(context);
  bytes->insert(bytes->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

}  // namespace

std::string WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height,
                         int channels, std::ptrdiff_t stride) {
  if (pixels == nullptr || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
    return "no image to write";
  }
  std::vector<unsigned char> png;
  if (!stbi_write_png_to_func(Collect, &png, width, height, channels, pixels, static_cast<int>(stride))) {
    return "cannot encode the PNG";
  }
  if (!Sys_ReplaceFileWithBytes(path.c_str(), png.data(), png.size())) return "cannot write " + path;
  return {};
}
