// PSD files we write, opened by psd-tools and ImageMagick: the pixels they
// decode must be ours exactly, and the image resources must be read as the
// resources we meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Readers.h"
#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "plugin/Commands.h"
#include "plugin/HostRecords.h"
#include "support/TestFiles.h"

namespace {

using interop::Bytes;
using kvltest::ReadBytes;
using kvltest::WriteBytes;

// Planes whose every sample differs, so a swapped, shifted or flipped plane shows.
std::vector<std::vector<std::uint8_t>> DistinctPlanes(int channels, int width, int height) {
  // Sample i of plane c is c * 61 + i * 7 + 3 modulo 256: plane 1 starts 64, 71, and the last of
  // fifteen samples in plane 3 is 284, stored as 28. Because 7 is odd, a plane repeats a value
  // only after 256 samples.
  std::vector<std::vector<std::uint8_t>> planes(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < width * height; ++i)
      planes[c].push_back(static_cast<std::uint8_t>(c * 61 + i * 7 + 3));
  }
  return planes;
}

// Takes one sample from each of the first count planes in turn, so a count of 3 drops the alpha of
// a four-plane image. The length of planes[0] sets the number of pixels; the other planes used
// must be at least as long.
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

  // The 30 bytes before the section are the 26-byte PSD header and a four-byte colour mode length.
  // The six zero bytes after it are an empty layer and mask section (four bytes) and compression
  // 0, raw samples (two bytes).
  std::vector<std::uint8_t> file(30 + static_cast<std::size_t>(sectionSize) + 6);
  char* start = reinterpret_cast<char*>(file.data());
  char* p = PSDBufferWriteHeader(start, &header);
  p = WriteResourceDataBlock(p, 2, 3, 1, names, 1, 72.0f);
  // Ties the size computed beforehand to the bytes really written; a mismatch would move the six
  // zero bytes and the planes away from where a reader looks for them.
  ASSERT_EQ(p - start, 30 + sectionSize);
  // Copied before the planes are appended, because insert may reallocate the vector and leave
  // start and p dangling.
  const std::vector<std::uint8_t> section(file.begin() + 30, file.begin() + 30 + sectionSize);
  for (const auto& plane : planes) file.insert(file.end(), plane.begin(), plane.end());
  kvltest::TempFolder dir{"kvl-interop"};
  const std::string path = dir.File("resources.psd");
  WriteBytes(path, file);

  auto view = interop::PsdTools(path);
  ASSERT_EQ(view.run.status, 0) << "psd-tools could not read the file (is python3-psd-tools installed?)\n"
                                << view.run.out;
  // Vector equality compares the order as well, so moving a resource in the writer means moving
  // its ID here.
  const std::vector<int> ids = {1005, 1037, 1049, 1011, 1034, 10000, 1013, 1016, 1024,
                                1032, 1054, 1050, 1041, 1044, 1036,  1057, 1026, 1006};
  EXPECT_EQ(view.resourceIds, ids);
  // Resolutions are 16.16 fixed point: 72 * 65536 = 4718592, once across and once down.
  EXPECT_EQ(view.Fact("resolution"), "4718592 4718592");
  EXPECT_EQ(view.Fact("slices"), "6 1 0 0 2 2");
  EXPECT_EQ(view.Fact("version-info"), "Adobe Photoshop|Adobe Photoshop 6.0");
  EXPECT_EQ(view.alphaNames, std::vector<std::string>{"Alpha 1"});
  EXPECT_EQ(view.Fact("thumbnail"), "2 2 RGB 808080808080808080808080");
  EXPECT_EQ(view.planes, planes);

  const interop::Output resources = interop::MagickResources(path);
  ASSERT_EQ(resources.status, 0) << resources.out;
  // The section opens with its own four-byte length, which ImageMagick does not hand back with the
  // resources, so the comparison starts after it.
  EXPECT_EQ(Bytes(resources.out), std::vector<std::uint8_t>(section.begin() + 4, section.end()));
  const interop::Output rgb = interop::MagickRGB(path);
  ASSERT_EQ(rgb.status, 0) << rgb.out;
  EXPECT_EQ(Bytes(rgb.out), Interleaved(planes, 3));
}

// The planes of our file as written: the bytes after the 40-byte head.
std::vector<std::vector<std::uint8_t>> FilePlanes(const std::string& path, int count) {
  // The fixed 40 holds only for raw files with empty sections: header 26, then colour mode,
  // resources and layer lengths of 4 each, then compression 2. A shorter file gives no planes,
  // which then fails the channel count in ExpectPsdToolsReads.
  const std::vector<std::uint8_t> file = ReadBytes(path);
  std::vector<std::vector<std::uint8_t>> planes;
  if (file.size() < 40) return planes;
  // Whole bytes per plane: a 49192-byte file with three planes gives 49152 / 3 = 16384, which is
  // 128 x 128. Any remainder is dropped here, so callers that care check the file size themselves.
  const std::size_t plane = (file.size() - 40) / static_cast<std::size_t>(count);
  for (int c = 0; c < count; ++c) {
    planes.emplace_back(file.data() + 40 + c * plane, file.data() + 40 + (c + 1) * plane);
  }
  return planes;
}

// Channel k of every full-image pixel, read through the map's accessor.
std::vector<std::uint8_t> MapPlane(const ABitMap& map, int k) {
  // Walks the full width and height, not the stored buffer, so the margins of a cropped map are
  // part of the plane.
  std::vector<std::uint8_t> plane;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) plane.push_back(PixelChannel(map.ReadValue32(x, y), k));
  }
  return plane;
}

// The planes are in file order and their number is the expected channel count. Mode is the number
// in the PSD header: 1 grayscale, 3 RGB, 7 multichannel. A failed ASSERT leaves only this helper;
// the calling test goes on.
void ExpectPsdToolsReads(const std::string& path, int width, int height, int depth, int mode,
                         const std::vector<std::vector<std::uint8_t>>& planes) {
  auto view = interop::PsdTools(path);
  ASSERT_EQ(view.run.status, 0) << "psd-tools could not read " << path << "\n" << view.run.out;
  EXPECT_EQ(view.Fact("size"), std::to_string(width) + " " + std::to_string(height));
  EXPECT_EQ(view.Fact("channels"), std::to_string(planes.size()));
  EXPECT_EQ(view.Fact("depth"), std::to_string(depth));
  EXPECT_EQ(view.Fact("mode"), std::to_string(mode));
  EXPECT_EQ(view.planes, planes) << "psd-tools decoded other pixels";
}

void ExpectMagickReadsRGB(const std::string& path, const std::vector<std::vector<std::uint8_t>>& planes) {
  const interop::Output rgb = interop::MagickRGB(path);
  ASSERT_EQ(rgb.status, 0) << rgb.out;
  EXPECT_EQ(Bytes(rgb.out), Interleaved(planes, 3)) << "ImageMagick decoded other pixels";
}

TEST(PSDInterop, CroppedMapWithAlphaIsReadAtFullSize) {
  ABitMap map;
  map.defaultValue = 0x7F203040;
  // The rectangle is given as top 2, left 1, bottom 6, right 7, with the last two exclusive: 4
  // rows of 6 pixels, leaving margins of 2 above, 1 below, 1 on the left and 2 on the right.
  map.AllocateCropped(9, 7, 2, 1, 6, 7, 32);  // stored area 6 x 4, margins on every side
  for (std::int64_t i = 0; i < map.BufferBytes(); ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 29 + 5);
  kvltest::TempFolder dir{"kvl-interop"};
  const std::string path = dir.File("cropped.psd");
  ASSERT_EQ(map.SavePSD(("!:" + path).c_str(), true, 0), 0);
  // The map keeps alpha in byte 0 but the file stores red, green, blue, alpha, hence 1, 2, 3, 0.
  // The planes must be taken before Free releases the pixels.
  const std::vector<std::vector<std::uint8_t>> planes = {MapPlane(map, 1), MapPlane(map, 2), MapPlane(map, 3),
                                                         MapPlane(map, 0)};
  map.Free();
  EXPECT_EQ(ReadBytes(path).size(), 40u + 4 * 9 * 7) << "readers do not notice trailing bytes";
  ExpectPsdToolsReads(path, 9, 7, 8, 3, planes);
  // ImageMagick leaves the fourth plane of a flat file out of the merged image.
  ExpectMagickReadsRGB(path, planes);
}

TEST(PSDInterop, OtherPixelSizesAreReadAsTheirSamples) {
  kvltest::TempFolder dir{"kvl-interop"};
  {  // 16 bits: grayscale, samples high byte first.
    ABitMap map;
    map.Allocate(5, 3, 16);
    std::vector<std::uint8_t> plane;
    for (int i = 0; i < 15; ++i) {
      // The step 4099 is 0x1003, so both bytes change from sample to sample: sample 1 is 4116,
      // 0x1014, expected in the file as 10 14. The largest, 57403, still fits 16 bits.
      const std::uint16_t sample = static_cast<std::uint16_t>(i * 4099 + 17);
      // The map holds samples in the machine's own byte order, so the value is copied whole, while
      // the expected plane is built by shifts and does not depend on that order.
      std::memcpy(map.pixels + 2 * std::int64_t{i}, &sample, 2);
      plane.push_back(static_cast<std::uint8_t>(sample >> 8));
      plane.push_back(static_cast<std::uint8_t>(sample));
    }
    const std::string path = dir.File("16.psd");
    ASSERT_EQ(map.SavePSD(("!:" + path).c_str(), false, 0), 0);
    map.Free();
    ExpectPsdToolsReads(path, 5, 3, 16, 1, {plane});
    const interop::Output gray = interop::MagickGray16(path);
    ASSERT_EQ(gray.status, 0) << gray.out;
    EXPECT_EQ(Bytes(gray.out), plane);
  }
  {  // 24 bits: three planes, last byte of the pixel first, read as RGB.
    ABitMap map;
    map.Allocate(4, 3, 24);
    for (int i = 0; i < 36; ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 23 + 1);
    std::vector<std::vector<std::uint8_t>> planes(3);
    for (int b = 0; b < 3; ++b) {
      // Pixel 0 holds the bytes 1, 24, 47, so the three planes start with 47, 24 and 1.
      for (int i = 0; i < 12; ++i) planes[b].push_back(map.pixels[3 * i + (2 - b)]);
    }
    const std::string path = dir.File("24.psd");
    ASSERT_EQ(map.SavePSD(("!:" + path).c_str(), false, 0), 0);
    map.Free();
    ExpectPsdToolsReads(path, 4, 3, 8, 3, planes);
    ExpectMagickReadsRGB(path, planes);
  }
  {  // 8 bits: one multichannel plane. ImageMagick refuses multichannel files
     // of fewer than three channels ("improper image header"), so only
     // psd-tools is asked here.
    ABitMap map;
    map.Allocate(6, 2, 8);
    for (int i = 0; i < 12; ++i) map.pixels[i] = static_cast<std::uint8_t>(i * 21 + 2);
    const std::vector<std::uint8_t> plane(map.pixels, map.pixels + 12);
    const std::string path = dir.File("8.psd");
    ASSERT_EQ(map.SavePSD(("!:" + path).c_str(), false, 0), 0);
    map.Free();
    ExpectPsdToolsReads(path, 6, 2, 8, 7, {plane});
  }
}

// A host texture whose pixels all differ, bytes alpha, red, green, blue.
struct HostTexture {
  // The members point at one another: ctx to record, record to store, store to the pixel vector. A
  // copy would still point into the original, so use the object where it was built and keep it
  // alive during the call that takes ctx.
  ABMap record{};
  AMem store{};
  std::vector<std::uint8_t> pixels;
  HostContext ctx{};
  HostTexture(int width, int height) : pixels(static_cast<std::size_t>(width) * height * 4) {
    // With i * 7 alone the bytes repeat every 256, and all rows of a 1024-pixel texture (4096
    // bytes) would be equal. Adding i / 1000 shifts them: row 0 starts with 0, row 1 with 4.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    store.data = pixels.data();
    record.pixelStore = &store;
    record.bitsPerPixel = 32;
    record.storedWidth = static_cast<std::int16_t>(width);
    record.storedHeight = static_cast<std::int16_t>(height);
    ctx.currentBitmap = &record;
  }
};

TEST(PSDInterop, ThumbnailOfAHostTextureIsReadAsWritten) {
  HostTexture texture(1024, 512);
  kvltest::TempFolder dir{"kvl-interop"};
  const std::string path = dir.File("thumbnail.psd");
  ASSERT_EQ(SaveTextureThumbnail(("!:" + path).c_str(), 128, nullptr, 0, nullptr, 0, &texture.ctx), 0.0f);
  ASSERT_EQ(ReadBytes(path).size(), 49192u);
  // The expected planes come from the file itself, so this test shows that the readers agree with
  // the bytes written, not which source pixels the thumbnail picked.
  const auto planes = FilePlanes(path, 3);
  ExpectPsdToolsReads(path, 128, 128, 8, 3, planes);
  ExpectMagickReadsRGB(path, planes);
}

// kvlhost's thumbnail recipe from an image to a PSD; what it prints, errors included.
interop::Output KvlhostThumbnail(const std::string& image, const std::string& psd, const std::string& size) {
  // Both paths are quoted, but size is left bare so that the shell splits it into separate
  // options, as "--width 64 --height 48" needs.
  return kvltest::RunCommand(std::string("'") + KVL_HOST_PATH + "' thumbnail " + kvltest::ShellQuote(image) +
                             " " + kvltest::ShellQuote(psd) + " " + size + " 2>&1");
}

// kvlhost turns the bundled PNG into a PSD: the picture framed in black when
// it is smaller than the target, thinned when it is larger.
TEST(PSDInterop, KvlhostThumbnailOfAPngIsReadWithThePngsPixels) {
  const std::string png = std::string(KVL_SOURCE_DIR) + "/examples/texture.png";
  const interop::Output source = kvltest::RunCommand(std::string(interop::kConvert) + " " +
                                                     kvltest::ShellQuote(png) + " -depth 8 rgb:- 2>&1");
  ASSERT_EQ(source.status, 0) << source.out;
  const std::vector<std::uint8_t> sourceRgb = Bytes(source.out);
  // Guards the indexing below. The command also sends its error stream into the output, so a
  // warning mixed with the pixels would show up here as a wrong size.
  ASSERT_EQ(sourceRgb.size(), 200u * 120 * 3);

  kvltest::TempFolder dir{"kvl-interop"};
  const std::string framed = dir.File("framed.psd");
  const interop::Output run = KvlhostThumbnail(png, framed, "--size 256");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto planes = FilePlanes(framed, 3);
  ExpectPsdToolsReads(framed, 256, 256, 8, 3, planes);
  ExpectMagickReadsRGB(framed, planes);
  // 28 black columns left and right, 68 black rows above and below.
  const std::vector<std::uint8_t> rgb = Interleaved(planes, 3);
  // Mismatches are counted and reported once; an EXPECT per sample could print up to 196608
  // failures.
  int wrong = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool inside = x >= 28 && x < 228 && y >= 68 && y < 188;
      for (int c = 0; c < 3; ++c) {
        // Shifts the target position back by the frame: (28, 68) maps to source pixel (0, 0), and
        // (227, 187) to the last one, (199, 119).
        const std::uint8_t expected = inside ? sourceRgb[((y - 68) * 200 + (x - 28)) * 3 + c] : 0;
        wrong += rgb[(y * 256 + x) * 3 + c] != expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "samples that differ from the PNG centred on black";

  const std::string thinned = dir.File("thinned.psd");
  const interop::Output small = KvlhostThumbnail(png, thinned, "--width 64 --height 48");
  ASSERT_EQ(small.status, 0) << small.out;
  const auto smallPlanes = FilePlanes(thinned, 3);
  ExpectPsdToolsReads(thinned, 64, 48, 8, 3, smallPlanes);
  ExpectMagickReadsRGB(thinned, smallPlanes);
}

}  // namespace
