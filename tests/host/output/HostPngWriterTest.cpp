// kvlhost's PNG writer: files that libspng (which checks every CRC and the
// stream's Adler-32) decodes to exactly the pixels given, whatever the bands,
// threads, channel order and row padding; refusals that leave the target
// as it was.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/PngTestImage.h"
#include "host/output/HostPngWriter.h"
#include "support/TestFiles.h"

namespace {

using kvltest::TempFolder;
using Pixels = std::vector<std::uint8_t>;

// What Decode brings back from one written file. A non-empty error means libspng refused the file
// and the remaining fields keep their defaults, so tests check error before anything else.
struct Decoded {
  std::string error;
  int width = 0, height = 0, colourType = -1;
  Pixels pixels;          // as stored: RGB or RGBA
  std::set<int> filters;  // filter bytes of the rows
};

// The filter byte of every row, from the inflated IDAT data.
std::set<int> RowFilters(const Pixels& file, std::size_t rowBytes, int height) {
  // The compressed rows are one zlib stream that may be spread over several IDAT chunks, so their
  // contents are joined before inflating.
  std::vector<std::uint8_t> data;
  // Chunks start after the 8-byte signature. Each takes 12 bytes beyond its data: a big-endian
  // length, the type and the CRC, 4 bytes each. A chunk with 13 data bytes at 8 therefore puts the
  // next one at 33.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length =
        std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::string(file.data() + at + 4, file.data() + at + 8) == "IDAT") {
      data.insert(data.end(), file.data() + at + 8, file.data() + at + 8 + length);
    }
    at += length + 12;
  }
  // Each row inflates to one filter byte followed by rowBytes of data: 37 RGB pixels give 1 + 111
  // bytes.
  std::vector<std::uint8_t> raw((rowBytes + 1) * height);
  uLongf size = raw.size();
  std::set<int> filters;
  // A stream that fails to inflate or has the wrong length yields -1, which is no filter type, so
  // the comparison of filters at the end of the first test fails.
  if (uncompress(raw.data(), &size, data.data(), data.size()) != Z_OK || size != raw.size()) return {-1};
  for (int y = 0; y < height; ++y) filters.insert(raw[y * (rowBytes + 1)]);
  return filters;
}

// Reads the file through libspng for the pixels, then through RowFilters for the filter bytes,
// which the decoded pixels no longer show. RowFilters walks the chunks without bounds checks of
// its own, so it runs only once libspng has accepted the file.
Decoded Decode(const std::string& path) {
  Decoded d;
  const Pixels file = kvltest::ReadBytes(path);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr ihdr{};
  std::size_t size = 0;
  // The first failing step sets status and the later ones are skipped, so the context is freed in
  // one place and the error is that of the step that failed.
  int status = spng_set_png_buffer(ctx, file.data(), file.size());
  if (status == 0) status = spng_get_ihdr(ctx, &ihdr);
  // The output format follows the stored colour type. Asking for RGBA8 throughout would add an
  // alpha byte to RGB files, and neither the pixels nor the row size derived below would match
  // what is stored.
  const int format = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8;
  if (status == 0) status = spng_decoded_image_size(ctx, format, &size);
  if (status == 0) {
    d.pixels.resize(size);
    status = spng_decode_image(ctx, d.pixels.data(), size, format, 0);
  }
  spng_ctx_free(ctx);
  if (status != 0) {
    d.error = spng_strerror(status);
    return d;
  }
  d.width = static_cast<int>(ihdr.width);
  d.height = static_cast<int>(ihdr.height);
  d.colourType = ihdr.color_type;
  d.filters = RowFilters(file, size / ihdr.height, d.height);
  return d;
}

// The source bytes a case hands the writer: rows of `stride` bytes, pixels
// in the PNG's order (channels bytes) or the host's (alpha first, 4 bytes).
Pixels SourceOf(const Pixels& rgba, int width, int height, int channels, bool alphaFirst,
                std::size_t stride) {
  Pixels source(stride * height, 0xEE);  // the padding must never reach the file
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      std::uint8_t* s = &source[static_cast<std::size_t>(y) * stride +
                                static_cast<std::size_t>(x) * (alphaFirst ? 4 : channels)];
      // The host's layout always has four bytes per pixel, even when three channels are to be
      // written; the writer then has to drop the leading alpha.
      if (alphaFirst) {
        s[0] = p[3], s[1] = p[0], s[2] = p[1], s[3] = p[2];
      } else {
        for (int k = 0; k < channels; ++k) s[k] = p[k];
      }
    }
  }
  return source;
}

// The PNG's view of the same image, without padding: three channels drop each pixel's alpha, four
// keep it.
Pixels Expected(const Pixels& rgba, int channels) {
  Pixels out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), &rgba[i], &rgba[i] + channels);
  return out;
}

TEST(HostPngWriter, DecodesToThePixelsGivenWhateverTheBandsThreadsAndLayout) {
  TempFolder dir{"png-writer"};
  struct Shape {
    int width, height;
  };
  struct Split {
    unsigned threads;
    std::size_t bandRows;
  };
  // Gathered over all cases, since a 1 x 1 picture has one row and so can show only one filter.
  std::set<int> filtersSeen;
  // 41 rows cover TestImage's whole cycle of 6 kinds, 3 rows each. The other shapes are the edges:
  // a single pixel, a single column and a single row.
  for (const Shape shape : {Shape{37, 41}, Shape{1, 1}, Shape{1, 9}, Shape{300, 1}}) {
    const Pixels rgba = TestImage(shape.width, shape.height);
    for (const int channels : {3, 4}) {
      for (const bool alphaFirst : {false, true}) {
        // For 41 rows, bands of 5 leave a last band of one row, and bands of 40 leave 8 threads
        // only two bands.
        for (const Split split : {Split{1, 0}, Split{1, 1}, Split{4, 1}, Split{3, 5}, Split{8, 40}}) {
          SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", " +
                       std::to_string(channels) + " channels" + (alphaFirst ? " alpha first" : "") + ", " +
                       std::to_string(split.threads) + " threads, bands of " +
                       std::to_string(split.bandRows));
          // Three spare bytes per row: 37 alpha-first pixels give 151, so a writer that assumed
          // packed rows would drift.
          const std::size_t stride = static_cast<std::size_t>(shape.width) * (alphaFirst ? 4 : channels) + 3;
          const Pixels source = SourceOf(rgba, shape.width, shape.height, channels, alphaFirst, stride);
          PngWriteOptions options;
          options.alphaFirst = alphaFirst;
          options.threads = split.threads;
          options.bandRows = split.bandRows;
          const std::string path = dir.File("out.png");
          // An empty string means success. Every case reuses the same path, so the test must stop
          // here on failure, or Decode could read the previous case's picture.
          ASSERT_EQ(WritePngFile(path, source.data(), shape.width, shape.height, channels,
                                 static_cast<std::ptrdiff_t>(stride), options),
                    "");
          const Decoded d = Decode(path);
          ASSERT_EQ(d.error, "");
          EXPECT_EQ(d.width, shape.width);
          EXPECT_EQ(d.height, shape.height);
          EXPECT_EQ(d.colourType,
                    channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR);
          EXPECT_TRUE(d.pixels == Expected(rgba, channels));
          filtersSeen.insert(d.filters.begin(), d.filters.end());
        }
      }
    }
  }
  EXPECT_EQ(filtersSeen, (std::set<int>{0, 1, 2, 3, 4}));
}

// The bands are cut by rows, never by threads, so the file is the same
// byte for byte on any machine.
TEST(HostPngWriter, TheFileDoesNotDependOnTheThreadCount) {
  TempFolder dir{"png-writer"};
  const Pixels rgba = TestImage(40, 60);
  std::vector<Pixels> files;
  for (const unsigned threads : {1u, 2u, 7u}) {
    PngWriteOptions options;
    options.threads = threads;
    // 60 rows in bands of 3 make 20 bands, more than the largest thread count.
    options.bandRows = 3;
    ASSERT_EQ(WritePngFile(dir.File("out.png"), rgba.data(), 40, 60, 4, 160, options), "");
    // Read before the next round overwrites the same path.
    files.push_back(kvltest::ReadBytes(dir.File("out.png")));
  }
  EXPECT_TRUE(files[0] == files[1] && files[1] == files[2]);
}

TEST(HostPngWriter, RefusalsNameTheProblemAndLeaveTheTargetAsItWas) {
  TempFolder dir{"png-writer"};
  const std::string kept = dir.Create("kept.png", "the old file");
  // 256 bytes, more than the 64 that a 4 x 4 picture of 4 channels needs.
  const Pixels pixels(std::size_t{64} * 4, 7);
  struct Case {
    std::string path;
    const std::uint8_t* pixels;
    int width, height, channels;
    std::ptrdiff_t stride;
    std::string message;
  };
  // Four cases have no usable image: null pixels, zero width, negative height and 2 channels. Two
  // have bad strides: 15 is below 4 * 4, and -12 has the size of a 4 * 3 row but runs backwards.
  // The last two have bad targets: a folder that does not exist and a path that is itself a
  // folder.
  for (const Case& c : {
           Case{kept, nullptr, 4, 4, 4, 16, "no image to write"},
           Case{kept, pixels.data(), 0, 4, 4, 16, "no image to write"},
           Case{kept, pixels.data(), 4, -1, 4, 16, "no image to write"},
           Case{kept, pixels.data(), 4, 4, 2, 8, "no image to write"},
           Case{kept, pixels.data(), 4, 4, 4, 15, "the rows overlap"},
           Case{kept, pixels.data(), 4, 4, 3, -12, "the rows overlap"},
           Case{dir.File("missing/out.png"), pixels.data(), 4, 4, 4, 16,
                "cannot write " + dir.File("missing/out.png")},
           Case{dir.path(), pixels.data(), 4, 4, 4, 16, "cannot write " + dir.path()},
       }) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(WritePngFile(c.path, c.pixels, c.width, c.height, c.channels, c.stride), c.message);
  }
  EXPECT_EQ(kvltest::ReadText(kept), "the old file");
  // No refusal may leave a partial file behind or create the missing folder.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"kept.png"}));
}

}  // namespace
