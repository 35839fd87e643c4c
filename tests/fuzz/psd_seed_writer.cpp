// Writes the PSD files our own writers make into a folder, as seeds for the
// PSD fuzz targets (scripts/psd-fixtures): SavePSD with and without alpha, a
// cropped map, a grey and a 16-bit map, a thumbnail-sized file, layered
// files with and without a mask, and an image-resources section with alpha
// names (ours-resources.bin, for the records target).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"

namespace {

// Prefixes the path with "!:" and takes a SavePSD result of 0 as success. A failure is printed and
// returned rather than ending the program, so main can go on to the next seed.
bool Save(ABitMap& map, const std::string& folder, const char* name, bool withAlpha) {
  const std::string path = "!:" + folder + "/" + name;
  if (map.SavePSD(path.c_str(), withAlpha, 0) == 0) return true;
  std::fprintf(stderr, "psd_seed_writer: cannot write %s\n", path.c_str());
  return false;
}

// Writes a pattern over the whole pixel buffer, so the map must be allocated first. Each byte is i
// * 37 + 11 cut to 8 bits: 11, 48, 85, and at i = 7, 270 wraps to 14. As 37 is odd, the values
// repeat only after 256 bytes, and swapped channels or shifted rows show.
void Fill(ABitMap& map) {
  const std::int64_t bytes = map.BufferBytes();
  for (std::int64_t i = 0; i < bytes; ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: psd_seed_writer FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  bool ok = true;

  ABitMap rgba;
  rgba.Allocate(7, 5, 32);
  Fill(rgba);
  // The &= does not short-circuit, so one failed save leaves ok false while the later seeds are
  // still written.
  ok &= Save(rgba, folder, "ours-savepsd-rgb.psd", false);
  ok &= Save(rgba, folder, "ours-savepsd-rgba.psd", true);
  rgba.Free();

  ABitMap cropped;
  cropped.defaultValue = 0x40506070u;
  // The order is top 1, left 2, bottom 3, right 5: the map measures 6 by 4 but stores only 2 rows
  // of 3 pixels.
  cropped.AllocateCropped(6, 4, 1, 2, 3, 5, 32);
  Fill(cropped);
  ok &= Save(cropped, folder, "ours-savepsd-cropped.psd", false);
  cropped.Free();

  ABitMap gray;
  gray.Allocate(5, 3, 8);
  Fill(gray);
  ok &= Save(gray, folder, "ours-savepsd-gray.psd", false);
  gray.Free();

  ABitMap deep;
  deep.Allocate(4, 2, 16);
  Fill(deep);
  ok &= Save(deep, folder, "ours-savepsd-16bit.psd", false);
  deep.Free();

  ABitMap thumbnail;
  thumbnail.Allocate(16, 16, 32);
  // Red grows with x and green with y in steps of 16, over a constant blue of 0x40 and a top byte
  // of 0. The last pixel, x = y = 15, is 0x00F0F040, so no channel runs into its neighbour.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      StorePixel32(thumbnail.pixels + std::int64_t{y * 16 + x} * 4,
                   0x00000000u | (x * 16u) << 16 | (y * 16u) << 8 | 0x40u);
  }
  ok &= Save(thumbnail, folder, "ours-thumbnail-16.psd", false);
  thumbnail.Free();

  ABitMap layers[3], merged, mask;
  for (ABitMap* map : {&layers[0], &layers[1], &layers[2], &merged, &mask}) {
    map->Allocate(6, 4, 32);
    Fill(*map);
  }
  ABitMap* list[3] = {&layers[0], &layers[1], &layers[2]};
  const std::string layered = "!:" + folder + "/ours-layered.psd";
  const std::string masked = "!:" + folder + "/ours-layered-masked.psd";
  // The count of 2 leaves the third layer out of the unmasked file. Both calls read the same maps,
  // so these are freed only after the second one.
  ok &= SavePSDMultiLayered(layered.c_str(), list, 2, &merged, nullptr, 0) == 0;
  ok &= SavePSDMultiLayered(masked.c_str(), list, 3, &merged, &mask, 0x50000000L) == 0;
  for (ABitMap* map : {&layers[0], &layers[1], &layers[2], &merged, &mask}) map->Free();

  // Writable arrays, because a string literal does not convert to the char* that the names list
  // holds.
  char first[] = "Alpha 1", second[] = "Spec", third[] = "";
  char* names[] = {first, second, third};
  std::vector<char> section(static_cast<std::size_t>(ResourceDataBlockSize(2, names, 3)));
  WriteResourceDataBlock(section.data(), 2, 2, 1, names, 3, 72.0f);
  // The first four bytes, the section's length field, are left out, since
  // ExtractResourceDataBlockAlphaNames is given the data that follows it.
  std::ofstream(folder + "/ours-resources.bin", std::ios::binary)
      .write(section.data() + 4, static_cast<std::streamsize>(section.size() - 4));
  return ok ? 0 : 1;
}
