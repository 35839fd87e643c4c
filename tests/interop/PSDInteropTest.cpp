// PSD files we write, opened by psd-tools and ImageMagick: the pixels they
// decode must be ours exactly, and the image resources must be read as the
// resources we meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Readers.h"
#include "bitmap/PSDFile.h"

namespace {

using interop::Bytes;

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Planes whose every sample differs, so a swapped, shifted or flipped plane shows.
std::vector<std::vector<std::uint8_t>> DistinctPlanes(int channels, int width, int height) {
  std::vector<std::vector<std::uint8_t>> planes(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < width * height; ++i) planes[c].push_back(static_cast<std::uint8_t>(c * 61 + i * 7 + 3));
  }
  return planes;
}

std::vector<std::uint8_t> Interleaved(const std::vector<std::vector<std::uint8_t>>& planes, int count) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < planes[0].size(); ++i) {
    for (int c = 0; c < count; ++c) rgb.push_back(planes[c][i]);
  }
  return rgb;
}

TEST(PSDInterop, ResourceSectionInAFileIsListedAndItsThumbnailDecodes) {
  constexpr int kWidth = 5, kHeight = 3, kChannels = 4;
  PSDHeader header;
  PSDHeaderInit(&header, kWidth, kHeight, 8, kChannels, PSDModeRGB);
  char alphaName[] = "Alpha 1";
  char* names[] = {alphaName};
  const int sectionSize = ResourceDataBlockSize(2, names, 1);
  const auto planes = DistinctPlanes(kChannels, kWidth, kHeight);

  std::vector<std::uint8_t> file(30 + static_cast<std::size_t>(sectionSize) + 6);
  char* start = reinterpret_cast<char*>(file.data());
  char* p = PSDBufferWriteHeader(start, &header);
  p = WriteResourceDataBlock(p, 2, 3, 1, names, 1, 72.0f);
  ASSERT_EQ(p - start, 30 + sectionSize);
  const std::vector<std::uint8_t> section(file.begin() + 30, file.begin() + 30 + sectionSize);
  for (const auto& plane : planes) file.insert(file.end(), plane.begin(), plane.end());
  interop::TempDir dir;
  const std::string path = dir.File("resources.psd");
  WriteBytes(path, file);

  auto view = interop::PsdTools(path);
  ASSERT_EQ(view.run.status, 0) << "psd-tools could not read the file (is python3-psd-tools installed?)\n"
                                << view.run.out;
  const std::vector<int> ids = {1005, 1037, 1049, 1011, 1034, 10000, 1013, 1016, 1024,
                                1032, 1054, 1050, 1041, 1044, 1036, 1057, 1026, 1006};
  EXPECT_EQ(view.resourceIds, ids);
  EXPECT_EQ(view.Fact("resolution"), "4718592 4718592");
  EXPECT_EQ(view.Fact("slices"), "6 1 0 0 2 2");
  EXPECT_EQ(view.Fact("version-info"), "Adobe Photoshop|Adobe Photoshop 6.0");
  EXPECT_EQ(view.alphaNames, std::vector<std::string>{"Alpha 1"});
  EXPECT_EQ(view.Fact("thumbnail"), "2 2 RGB 808080808080808080808080");
  EXPECT_EQ(view.planes, planes);

  const interop::Output resources = interop::MagickResources(path);
  ASSERT_EQ(resources.status, 0) << resources.out;
  EXPECT_EQ(Bytes(resources.out), std::vector<std::uint8_t>(section.begin() + 4, section.end()));
  const interop::Output rgb = interop::MagickRGB(path);
  ASSERT_EQ(rgb.status, 0) << rgb.out;
  EXPECT_EQ(Bytes(rgb.out), Interleaved(planes, 3));
}

}  // namespace
