// SaveTextureThumbnail: halving, framing and thinning to the exact size, the
// planes in the file, the refusals, and no buffer kept on any path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapBands.h"
#include "bitmap/Pixel32.h"
#include "plugin/Commands.h"
#include "plugin/HostRecords.h"
#include "plugin/PluginState.h"
#include "support/TestFiles.h"
#include "system/SysCpuCount.h"
#include "system/SysMemory.h"

namespace {

namespace fs = std::filesystem;
using kvltest::Bytes;

// A host texture as the host application keeps it: the pixel bytes alpha,
// red, green, blue; no channel is ever 0, so black in a file is frame.
struct HostTexture {
  ABMap record{};
  AMem store{};
  Bytes pixels;
  HostContext ctx{};

  HostTexture(int width, int height, std::uint32_t seed = 0) {
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 13) + seed;
        const std::uint32_t pixel = (0x40u << 24) | ((16 + v % 200) << 16) | ((16 + (v / 3) % 230) << 8) |
                                    (16 + static_cast<std::uint32_t>(x ^ y) % 220);
        StorePixel32(&pixels[(static_cast<std::size_t>(y) * width + x) * 4], pixel);
      }
    }
    store.data = pixels.data();
    record.pixelStore = &store;
    record.bitsPerPixel = 32;
    record.storedWidth = static_cast<std::int16_t>(width);
    record.storedHeight = static_cast<std::int16_t>(height);
    ctx.currentBitmap = &record;
  }
  HostTexture(const HostTexture&) = delete;
};

struct Thumbnail {
  int width = 0, height = 0, channels = 0;
  Bytes planes;
  std::uint32_t Pixel(int x, int y) const {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::size_t i = static_cast<std::size_t>(y) * width + x;
    return (std::uint32_t{planes[i]} << 16) | (std::uint32_t{planes[plane + i]} << 8) | planes[2 * plane + i];
  }
};

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

Thumbnail ReadThumbnail(const std::string& bangPath) {
  const Bytes file = kvltest::ReadBytes(bangPath.substr(2));
  Thumbnail t;
  if (file.size() < 40) return t;
  t.channels = (file[12] << 8) | file[13];
  t.height = static_cast<int>(Get32(file, 14));
  t.width = static_cast<int>(Get32(file, 18));
  EXPECT_EQ((file[22] << 8) | file[23], 8) << "depth";
  EXPECT_EQ((file[24] << 8) | file[25], 3) << "RGB";
  EXPECT_EQ(file.size(), 40u + 3u * t.width * t.height);
  t.planes.assign(file.begin() + 40, file.end());
  return t;
}

float Save(HostContext* ctx, const char* path, double value) {
  return SaveTextureThumbnail(path, value, nullptr, 0, nullptr, 0, ctx);
}

// Saves, and checks that the call gave back every block it allocated.
float SaveKeepingNothing(HostContext* ctx, const char* path, double value) {
  const std::int32_t before = Sys_MemBlocksInUse();
  const float result = Save(ctx, path, value);
  EXPECT_EQ(Sys_MemBlocksInUse(), before) << "blocks kept by a call returning " << result;
  return result;
}

// The texture halved `halvings` times through the map's own filter, thinned
// to the target where it is still larger, and framed by the given margins.
std::vector<std::uint32_t> ExpectedImage(HostTexture& texture, int halvings, int tw, int th, int left,
                                         int top) {
  ABitMap map;
  EXPECT_EQ(map.CreateFromABMap(&texture.record), 0);
  for (int i = 0; i < halvings; ++i) {
    ABitMap half;
    EXPECT_EQ(map.CreateHalfSizeBitMap(half), 0);
    map.Free();
    map = half;
  }
  if (map.width > tw) map.DownsizeWidth(tw);
  if (map.height > th) map.DownsizeHeight(th);
  std::vector<std::uint32_t> image(static_cast<std::size_t>(tw) * th, 0);
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      image[static_cast<std::size_t>(y + top) * tw + x + left] = map.ReadValue32(x, y) & 0xFFFFFFu;
    }
  }
  map.Free();
  return image;
}

struct Margins {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Black columns and rows at each edge of the file's picture.
Margins BlackFrame(const Thumbnail& t) {
  const auto columnBlack = [&t](int x) {
    for (int y = 0; y < t.height; ++y)
      if (t.Pixel(x, y) != 0) return false;
    return true;
  };
  const auto rowBlack = [&t](int y) {
    for (int x = 0; x < t.width; ++x)
      if (t.Pixel(x, y) != 0) return false;
    return true;
  };
  Margins m;
  while (m.left < t.width && columnBlack(m.left)) ++m.left;
  while (m.right < t.width && columnBlack(t.width - 1 - m.right)) ++m.right;
  while (m.top < t.height && rowBlack(m.top)) ++m.top;
  while (m.bottom < t.height && rowBlack(t.height - 1 - m.bottom)) ++m.bottom;
  return m;
}

class SaveTextureThumbnailTest : public testing::Test {
 protected:
  void SetUp() override { gThumbnailWidth = gThumbnailHeight = 0; }
  void TearDown() override { gThumbnailWidth = gThumbnailHeight = 0; }
  kvltest::TempFolder dir{"kvl-thumb"};
};

TEST_F(SaveTextureThumbnailTest, ReachesTheExactSizeByHalvingFramingAndThinning) {
  const struct Case {
    int w, h;
    double value;
    int defaultW, defaultH;  // SetThumbnail sizes, used when value is not positive
    int halvings;
    Margins frame;
  } cases[] = {
      {1024, 1024, 128, 0, 0, 3, {}},                // stops when a side equals the target
      {1024, 512, 128, 0, 0, 2, {}},                 // 256 x 128, then 128 columns kept
      {1000, 1000, 100, 0, 0, 4, {19, 19, 19, 19}},  // 62 x 62 centred
      {100, 50, 128, 0, 0, 0, {14, 14, 39, 39}},
      {200, 1000, 128, 0, 0, 1, {14, 14, 0, 0}},  // 100 x 500, rows thinned to 128
      {129, 129, 64, 0, 0, 1, {}},
      {90, 90, 128, 0, 0, 0, {19, 19, 19, 19}},             // a shortfall of 38: 19 on each side
      {101, 51, 128, 0, 0, 0, {13, 14, 38, 39}},            // odd shortfalls: the extra one right, bottom
      {1000, 1000, 0, 160, 90, 3, {17, 18, 0, 0}},          // 125 x 125: framed across, thinned down
      {640, 480, std::nan(""), 64, 48, 4, {12, 12, 9, 9}},  // NaN takes the stored sizes too
      {4, 4, 4.9, 0, 0, 0, {}},                             // the smallest thumbnail, as it is
  };
  const std::string path = dir.NewFile("thumb.psd");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " value " << c.value);
    HostTexture texture(c.w, c.h);
    gThumbnailWidth = c.defaultW;
    gThumbnailHeight = c.defaultH;
    ASSERT_EQ(SaveKeepingNothing(&texture.ctx, path.c_str(), c.value), 0.0f);
    const int tw = c.value > 0 ? static_cast<int>(c.value) : c.defaultW;
    const int th = c.value > 0 ? static_cast<int>(c.value) : c.defaultH;
    const Thumbnail t = ReadThumbnail(path);
    ASSERT_EQ(t.width, tw);
    ASSERT_EQ(t.height, th);
    ASSERT_EQ(t.channels, 3);
    const Margins frame = BlackFrame(t);
    EXPECT_EQ(frame.left, c.frame.left);
    EXPECT_EQ(frame.right, c.frame.right);
    EXPECT_EQ(frame.top, c.frame.top);
    EXPECT_EQ(frame.bottom, c.frame.bottom);
    const auto expected = ExpectedImage(texture, c.halvings, tw, th, c.frame.left, c.frame.top);
    int wrong = 0;
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) wrong += t.Pixel(x, y) != expected[static_cast<std::size_t>(y) * tw + x];
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the halved, thinned and framed texture";
  }
}

TEST_F(SaveTextureThumbnailTest, ThinningKeepsEvenlySpreadWholeColumns) {
  HostTexture texture(1024, 512);
  const std::string path = dir.NewFile("thin.psd");
  ASSERT_EQ(Save(&texture.ctx, path.c_str(), 128), 0.0f);
  const Thumbnail t = ReadThumbnail(path);
  ASSERT_EQ(t.width, 128);

  ABitMap full, half, quarter;
  ASSERT_EQ(full.CreateFromABMap(&texture.record), 0);
  ASSERT_EQ(full.CreateHalfSizeBitMap(half), 0);
  ASSERT_EQ(half.CreateHalfSizeBitMap(quarter), 0);
  std::vector<int> kept = {0, 1};
  for (int c = 3; c <= 253; c += 2) kept.push_back(c);
  ASSERT_EQ(kept.size(), 128u);
  for (int i = 0; i < 128; ++i) {
    for (int y = 0; y < 128; ++y) {
      ASSERT_EQ(t.Pixel(i, y), quarter.ReadValue32(kept[i], y) & 0xFFFFFFu) << "column " << i << " row " << y;
    }
  }
  full.Free();
  half.Free();
  quarter.Free();
}

TEST_F(SaveTextureThumbnailTest, TheLastRowAndColumnOfAnOddTextureDoNotContribute) {
  HostTexture a(129, 129, 0);
  HostTexture b(129, 129, 0);
  for (int i = 0; i < 129; ++i) {
    StorePixel32(&b.pixels[static_cast<std::size_t>(128 * 129 + i) * 4], 0xFF0A0B0Cu);
    StorePixel32(&b.pixels[static_cast<std::size_t>(i * 129 + 128) * 4], 0xFF0D0E0Fu);
  }
  const std::string pa = dir.NewFile("a.psd"), pb = dir.NewFile("b.psd");
  ASSERT_EQ(Save(&a.ctx, pa.c_str(), 64), 0.0f);
  ASSERT_EQ(Save(&b.ctx, pb.c_str(), 64), 0.0f);
  EXPECT_EQ(ReadThumbnail(pa).planes, ReadThumbnail(pb).planes);
}

TEST_F(SaveTextureThumbnailTest, RefusesWhatCannotBecomeAThumbnailAndWritesNothing) {
  HostTexture texture(64, 32);
  const std::string path = dir.NewFile("never.psd");
  const std::string plain = dir.File("plain.psd");
  HostContext noBitmap{};
  HostTexture emptyWide(8, 8), emptyHigh(8, 8), noStore(8, 8), noData(8, 8), deep(8, 8);
  emptyWide.record.storedWidth = 0;
  emptyHigh.record.storedHeight = 0;
  noStore.record.pixelStore = nullptr;
  noData.store.data = nullptr;
  deep.record.bitsPerPixel = 24;
  HostTexture negative(8, 8);
  negative.record.storedWidth = -8;

  const struct {
    const char* what;
    HostContext* ctx;
    const char* path;
    double value;
  } cases[] = {
      {"no context", nullptr, path.c_str(), 16},
      {"no host bitmap", &noBitmap, path.c_str(), 16},
      {"stored width 0", &emptyWide.ctx, path.c_str(), 16},
      {"stored height 0", &emptyHigh.ctx, path.c_str(), 16},
      {"negative stored width", &negative.ctx, path.c_str(), 16},
      {"no pixel store", &noStore.ctx, path.c_str(), 16},
      {"no pixel data", &noData.ctx, path.c_str(), 16},
      {"24 bits a pixel", &deep.ctx, path.c_str(), 16},
      {"no path", &texture.ctx, nullptr, 16},
      {"size 3", &texture.ctx, path.c_str(), 3},
      {"size 0.5", &texture.ctx, path.c_str(), 0.5},
      {"size 3.9", &texture.ctx, path.c_str(), 3.9},
      {"size 0 before SetThumbnail", &texture.ctx, path.c_str(), 0},
      {"negative size before SetThumbnail", &texture.ctx, path.c_str(), -20},
      {"size 2147483648", &texture.ctx, path.c_str(), 2147483648.0},
      {"infinite size", &texture.ctx, path.c_str(), std::numeric_limits<double>::infinity()},
      {"frame beyond 2 GB", &texture.ctx, path.c_str(), 23171},
      {"frame whose byte count leaves 64 bits", &texture.ctx, path.c_str(), 2147483647.0},
      {"no such folder", &texture.ctx, "!:/nonexistent-kvl-folder/t.psd", 16},
      {"a plain path to a new file", &texture.ctx, plain.c_str(), 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SaveKeepingNothing(c.ctx, c.path, c.value), -1.0f);
  }
  // Stored default sizes that would need a huge frame are refused as well,
  // before any margin is added; 23170 x 23170 still fits.
  gThumbnailWidth = 100000;
  gThumbnailHeight = 100000;
  EXPECT_EQ(SaveKeepingNothing(&texture.ctx, path.c_str(), 0), -1.0f);
  gThumbnailWidth = 2147483647;
  gThumbnailHeight = 2147483647;
  EXPECT_EQ(SaveKeepingNothing(&texture.ctx, path.c_str(), 0), -1.0f);
  gThumbnailWidth = 4;
  gThumbnailHeight = 3;
  EXPECT_EQ(SaveKeepingNothing(&texture.ctx, path.c_str(), 0), -1.0f);
  EXPECT_EQ(dir.EntryCount(), 0u);
}

// Each allocation of a call fails in turn: the copy, the halves, the list of
// kept columns, the framed copy, the file block, the write buffer. Only the
// kept-column list has a way round (the walk is repeated for every row), so
// that call still writes the same file; every other one returns -1, keeps no
// block and leaves no file.
TEST_F(SaveTextureThumbnailTest, AnAllocationThatFailsAnywhereLeavesNothing) {
  const struct {
    int w, h, size;
  } cases[] = {
      {256, 128, 32},  // halved twice to 64 x 32, then 32 columns kept
      {50, 250, 32},   // halved to 25 x 125, framed across, rows thinned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    HostTexture texture(c.w, c.h);
    const std::string reference = dir.NewFile("reference.psd");
    ASSERT_EQ(Save(&texture.ctx, reference.c_str(), c.size), 0.0f);
    const Bytes expected = ReadThumbnail(reference).planes;
    ASSERT_FALSE(expected.empty());
    int failures = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
      const std::string path = dir.NewFile("t.psd");
      Sys_MemArmTestSeam(k);
      const float result = SaveKeepingNothing(&texture.ctx, path.c_str(), c.size);
      const long calls = Sys_MemTestSeamCalls();
      Sys_MemDisarmTestSeam();
      if (calls < k) {  // every allocation succeeded: the walk is over
        EXPECT_EQ(result, 0.0f);
        fs::remove(path.substr(2));
        break;
      }
      if (result == 0.0f) {
        EXPECT_EQ(ReadThumbnail(path).planes, expected);
      } else {
        ++failures;
        EXPECT_EQ(result, -1.0f);
        EXPECT_FALSE(fs::exists(path.substr(2)));
      }
      fs::remove(path.substr(2));
      ASSERT_LT(k, 50) << "the call allocates more than expected";
    }
    EXPECT_GE(failures, 4);
    fs::remove(reference.substr(2));
  }
}

// A texture large enough to be halved on helper threads: with every helper
// start refused from the first or the second on, the calling thread does the
// rest and the file is the same.
TEST_F(SaveTextureThumbnailTest, HelperThreadsThatCannotStartChangeNothing) {
  HostTexture texture(2100, 1500, 5);
  const std::string reference = dir.NewFile("reference.psd");
  ABitMap_ArmBandThreadSeam(0);
  ASSERT_EQ(SaveKeepingNothing(&texture.ctx, reference.c_str(), 128), 0.0f);
  const long starts = ABitMap_BandThreadStarts();
  ABitMap_DisarmBandThreadSeam();
  if (Sys_UsableCpuCount() < 2)
    GTEST_SKIP() << "one CPU: the halving starts no helper whose start could fail";
  ASSERT_GE(starts, 1) << "the first halving of this texture runs on helper threads";
  const Thumbnail expected = ReadThumbnail(reference);
  EXPECT_EQ(expected.planes.size(), 3u * 128 * 128);
  for (long failAt : {1L, 2L}) {
    SCOPED_TRACE(testing::Message() << "helper starts fail from the " << failAt << "th");
    const std::string path = dir.NewFile("t.psd");
    ABitMap_ArmBandThreadSeam(failAt);
    EXPECT_EQ(SaveKeepingNothing(&texture.ctx, path.c_str(), 128), 0.0f);
    ABitMap_DisarmBandThreadSeam();
    EXPECT_EQ(ReadThumbnail(path).planes, expected.planes);
  }
  // The host's pixels are read where they are and left as they were.
  HostTexture untouched(2100, 1500, 5);
  EXPECT_EQ(texture.pixels, untouched.pixels);
}

TEST_F(SaveTextureThumbnailTest, TheHostsMarginsAndFrameAreNotUsed) {
  // Only the stored pixels count: the host's place, full size and outside
  // value change nothing in the file.
  HostTexture plain(40, 30), framed(40, 30);
  framed.record.storedLeft = 5;
  framed.record.storedTop = 7;
  framed.record.fullWidth = 100;
  framed.record.fullHeight = 90;
  framed.record.outsideValue = 0xFFFFFFFFu;
  const std::string a = dir.NewFile("a.psd"), b = dir.NewFile("b.psd");
  ASSERT_EQ(Save(&plain.ctx, a.c_str(), 16), 0.0f);
  ASSERT_EQ(Save(&framed.ctx, b.c_str(), 16), 0.0f);
  EXPECT_EQ(ReadThumbnail(a).planes, ReadThumbnail(b).planes);
}

}  // namespace
