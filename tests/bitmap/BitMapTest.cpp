/*
 * Checks how ABitMap takes, describes, copies and gives up a pixel buffer, and which of its fields
 * survive those steps. Sources are cropped maps or host records filled with Pattern, so the
 * expected pixel at any place can be computed from its coordinates. Results are read either
 * through ReadValue32 and ReadValue8, which take the margins into account, or through BufferPixel,
 * which looks at the raw buffer. Maps holding a buffer of their own are handed to a MapOwner or
 * freed in the test, while views of borrowed memory end with Reset. Failures show as a null
 * pointer or -1, and several tests then check what became of the earlier buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/BitMapTestMaps.h"
#include "bitmap/Pixel32.h"
#include "plugin/HostRecords.h"
#include "system/SysMemory.h"

namespace {

using namespace bitmaptest;

TEST(ABitMap, AllocateKeepsTheBufferOfTheSameSize) {
  ABitMap map;
  // Declared after the map, so it is destroyed first and still finds the map alive; it also frees
  // the buffer when an ASSERT leaves the test early.
  MapOwner owner{&map};
  map.leftMargin = 2;
  map.defaultValue = 0x01020304;
  void* first = map.Allocate(4, 3, 32);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Sys_GetMemSize(first), 48);
  EXPECT_EQ(map.Allocate(4, 3, 8), first);
  EXPECT_EQ(map.bitsPerPixel, 32);  // nothing but the size is compared
  EXPECT_EQ(map.leftMargin, 2);
  EXPECT_EQ(map.defaultValue, 0x01020304u);

  // A different width forces a new buffer, and only now does the depth change: 5 * 3 pixels of one
  // byte make 15.
  ASSERT_NE(map.Allocate(5, 3, 8), nullptr);
  EXPECT_EQ(map.bufferWidth, 5);
  EXPECT_EQ(map.bitsPerPixel, 8);
  EXPECT_EQ(Sys_GetMemSize(map.pixels), 15);

  // Sizes the allocator cannot take give no buffer instead of a wrapped one.
  EXPECT_EQ(map.Allocate(40000, 40000, 32), nullptr);
  // 40000 * 40000 * 4 is 6,400,000,000 bytes, more than 32 bits hold. After either refusal the
  // earlier 15-byte buffer is gone too.
  EXPECT_EQ(map.Allocate(-4, 3, 32), nullptr);
  EXPECT_EQ(map.pixels, nullptr);
}

TEST(ABitMap, AllocateCroppedSetsTheStoredAreaAndMargins) {
  ABitMap map;
  MapOwner owner{&map};
  // The edges come in the order top, left, bottom, right. Columns 20 to 69 and rows 10 to 39 are
  // stored, giving 50 * 30 * 4 = 6000 bytes; the right margin is 100 - 70 and the bottom one 50 -
  // 40.
  void* buffer = map.AllocateCropped(100, 50, 10, 20, 40, 70, 32);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Sys_GetMemSize(buffer), 6000);
  EXPECT_EQ(map.width, 100);
  EXPECT_EQ(map.height, 50);
  EXPECT_EQ(map.bufferWidth, 50);
  EXPECT_EQ(map.bufferHeight, 30);
  EXPECT_EQ(map.leftMargin, 20);
  EXPECT_EQ(map.rightMargin, 30);
  EXPECT_EQ(map.topMargin, 10);
  EXPECT_EQ(map.bottomMargin, 10);

  // Left and right are both 20, so no column is stored. The call fails and drops the previous
  // buffer as well.
  EXPECT_EQ(map.AllocateCropped(100, 50, 10, 20, 40, 20, 32), nullptr);
  EXPECT_EQ(map.pixels, nullptr);
  EXPECT_EQ(map.bufferWidth, 0);
}

TEST(ABitMap, ReleaseKeepsOrClearsTheDocumentedFields) {
  ABitMap map;
  // No MapOwner here: FreeAndClear releases this buffer, and the pointer set later belongs to a
  // vector, which must not be passed to Free.
  map.AllocateCropped(6, 5, 1, 2, 4, 5, 32);
  map.defaultValue = 9;
  map.FreeAndClear();
  EXPECT_EQ(map.pixels, nullptr);
  EXPECT_EQ(map.width, 0);
  EXPECT_EQ(map.height, 0);
  EXPECT_EQ(map.bitsPerPixel, 0);
  EXPECT_EQ(map.bufferWidth, 3);
  EXPECT_EQ(map.leftMargin, 2);
  EXPECT_EQ(map.defaultValue, 9u);

  std::vector<std::uint8_t> borrowed(16, 0xAB);
  map.pixels = borrowed.data();
  map.Reset();  // gives up a view without releasing what it points at
  EXPECT_EQ(map.pixels, nullptr);
  EXPECT_EQ(map.bitsPerPixel, 0);
  EXPECT_EQ(map.bufferWidth, 0);
  EXPECT_EQ(map.leftMargin, 0);
  EXPECT_EQ(map.defaultValue, 0u);
}

// A 5 x 4 map storing 3 x 3 pixels, one column left, one right, one row above.
ABitMap MakeCropped() {
  ABitMap map;
  map.AllocateCropped(5, 4, 1, 1, 4, 4, 32);
  map.defaultValue = Pixel(0x11, 0x22, 0x33, 0x44);
  FillBuffer(map, Pattern);
  // The caller has to release the buffer, so the tests using this put the result in a MapOwner.
  return map;
}

// Takes image coordinates and shifts them by the margins: (1, 1) is buffer pixel (0, 0), while (4,
// 1) lies in the right margin and gives the default.
std::uint32_t ExpectedCroppedPixel(int x, int y) {
  const bool stored = x >= 1 && x < 4 && y >= 1 && y < 4;
  return stored ? Pattern(x - 1, y - 1) : Pixel(0x11, 0x22, 0x33, 0x44);
}

TEST(ABitMap, ReadValueGivesTheDefaultOutsideTheStoredArea) {
  ABitMap map = MakeCropped();
  MapOwner owner{&map};
  // The loops go one step past the 5 x 4 image on every side, so coordinates outside the whole
  // image must give the default just as the margins do.
  for (int y = -1; y <= 4; ++y) {
    for (int x = -1; x <= 5; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(map.ReadValue32(x, y), ExpectedCroppedPixel(x, y));
    }
  }

  ABitMap mask;
  MapOwner maskOwner{&mask};
  // Two stored columns between margins of one column each. An 8-bit read in a margin gives the top
  // byte of defaultValue, here 0x5A.
  mask.AllocateCropped(4, 2, 0, 1, 2, 3, 8);
  mask.defaultValue = Pixel(0x5A, 1, 2, 3);
  mask.pixels[0] = 7;
  mask.pixels[1] = 8;
  mask.pixels[2] = 9;
  mask.pixels[3] = 10;
  const std::uint8_t expected[2][4] = {{0x5A, 7, 8, 0x5A}, {0x5A, 9, 10, 0x5A}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.ReadValue8(x, y), expected[y][x]) << x << "," << y;
  }
  EXPECT_EQ(mask.ReadValue32(1, 0), mask.defaultValue);  // an 8-bit buffer has no 32-bit pixels
}

TEST(ABitMap, UnpaddedCopyTurnsMarginsIntoDefaultPixels) {
  ABitMap source = MakeCropped();
  ABitMap copy;
  MapOwner owner{&source, &copy};
  copy.leftMargin = 3;  // left over from earlier use
  ASSERT_EQ(copy.CreateUnpaddedFrom(source), 0);
  EXPECT_EQ(copy.width, 5);
  EXPECT_EQ(copy.height, 4);
  EXPECT_EQ(copy.bufferWidth, 5);
  EXPECT_EQ(copy.bufferHeight, 4);
  EXPECT_EQ(copy.leftMargin, 0);
  // BufferPixel ignores margins, so this proves that the default pixels were really written into
  // the copy's memory.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(BufferPixel(copy, x, y), ExpectedCroppedPixel(x, y)) << x << "," << y;
  }
  EXPECT_EQ(source.leftMargin, 1);  // the source is left as it was
  EXPECT_EQ(source.ReadValue32(1, 1), Pattern(0, 0));
}

// The margins' fill, on both sides of its doubling copies and of their
// largest size: every pixel the value, nothing written past the last.
TEST(ABitMap, PixelFillsWriteExactlyTheirCount) {
  for (std::int64_t count : {0, 1, 2, 3, 5, 8, 4095, 4096, 4097, 8193, 12289}) {
    SCOPED_TRACE(count);
    // Four extra bytes of 0xEE follow the pixels as a guard; for a count of 0 the guard is the
    // whole buffer.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 4 + 4, 0xEE);
    FillPixels32(bytes.data(), 0x11223344, count);
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < count; ++i) wrong += LoadPixel32(bytes.data() + 4 * i) != 0x11223344;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(LoadPixel32(bytes.data() + 4 * count), 0xEEEEEEEEu);
  }
}

TEST(ABitMap, UnpaddedCopyRefusesOtherDepthsAndItself) {
  ABitMap source = MakeCropped();
  ABitMap copy;
  MapOwner owner{&source, &copy};
  void* own = copy.Allocate(2, 2, 32);
  // Copying a map onto itself must be refused before the destination is released, or the source
  // pixels would be lost; the next read shows that they are still there.
  EXPECT_EQ(source.CreateUnpaddedFrom(source), -1);
  EXPECT_EQ(source.ReadValue32(1, 1), Pattern(0, 0));

  source.bitsPerPixel = 8;
  EXPECT_EQ(copy.CreateUnpaddedFrom(source), -1);
  EXPECT_EQ(copy.pixels, nullptr);  // released before the test failed
  (void)own;

  // Margins that do not add up to the width would make the copy overrun.
  source.bitsPerPixel = 32;
  // Left 1 + stored 3 + right 3 makes 7, but the width is 5.
  source.rightMargin = 3;
  EXPECT_EQ(copy.CreateUnpaddedFrom(source), -1);
}

// A host bitmap: a full width x height image storing w x h pixels at (left, top).
struct HostBitmap {
  // The record points to store, and store points into data, so a copied HostBitmap would still
  // refer to the original's members. Build it in place and don't resize data afterwards.
  AMem store{};
  ABMap record{};
  std::vector<std::uint8_t> data;

  HostBitmap(int width, int height, int left, int top, int w, int h) {
    data.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) PutBytes(&data[(static_cast<std::size_t>(y) * w + x) * 4], Pattern(x, y));
    }
    store.data = data.data();
    record.pixelStore = &store;
    record.bitsPerPixel = 32;
    record.storedLeft = static_cast<std::int16_t>(left);
    record.storedTop = static_cast<std::int16_t>(top);
    record.storedWidth = static_cast<std::int16_t>(w);
    record.storedHeight = static_cast<std::int16_t>(h);
    record.fullWidth = static_cast<std::int16_t>(width);
    record.fullHeight = static_cast<std::int16_t>(height);
    record.outsideValue = Pixel(0xF1, 0xE2, 0xD3, 0xC4);
  }
};

TEST(ABitMap, InitFromABMapBorrowsTheHostPixels) {
  HostBitmap host(6, 5, 1, 2, 3, 2);
  ABitMap view;
  // The right margin is 6 - 1 - 3 = 2 and the bottom one 5 - 2 - 2 = 1. Image pixel (3, 3) is
  // therefore stored pixel (2, 1).
  ASSERT_EQ(view.InitFromABMap(&host.record), 0);
  EXPECT_EQ(view.pixels, host.data.data());
  EXPECT_EQ(view.width, 6);
  EXPECT_EQ(view.height, 5);
  EXPECT_EQ(view.bufferWidth, 3);
  EXPECT_EQ(view.bufferHeight, 2);
  EXPECT_EQ(view.leftMargin, 1);
  EXPECT_EQ(view.rightMargin, 2);
  EXPECT_EQ(view.topMargin, 2);
  EXPECT_EQ(view.bottomMargin, 1);
  EXPECT_EQ(view.ReadValue32(3, 3), Pattern(2, 1));
  EXPECT_EQ(view.ReadValue32(0, 3), host.record.outsideValue);
  // Reset, not Free, because the pixels belong to host.data.
  view.Reset();

  // With a full size of zero the view takes the stored size, 3 x 2, as its image size; the missing
  // data is what makes the call fail.
  host.record.fullWidth = 0;
  host.record.fullHeight = 0;
  host.store.data = nullptr;
  EXPECT_EQ(view.InitFromABMap(&host.record), -1);
  EXPECT_EQ(view.width, 3);  // set all the same
  EXPECT_EQ(view.height, 2);
  EXPECT_EQ(view.InitFromABMap(nullptr), -1);
  view.Reset();
}

TEST(ABitMap, CreateFromABMapCopiesOnlyTheStoredArea) {
  HostBitmap host(6, 5, 1, 2, 3, 2);
  ABitMap map;
  MapOwner owner{&map};
  // A stale margin that the copy has to clear, since its image is just the stored 3 x 2 area.
  map.topMargin = 4;
  ASSERT_EQ(map.CreateFromABMap(&host.record), 0);
  EXPECT_NE(map.pixels, host.data.data());
  EXPECT_EQ(map.width, 3);
  EXPECT_EQ(map.height, 2);
  EXPECT_EQ(map.topMargin, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(BufferPixel(map, x, y), Pattern(x, y));
  }
}

TEST(ABitMap, CreateFullFromABMapFramesTheStoredAreaWithTheOutsideValue) {
  HostBitmap host(5, 4, 2, 1, 2, 2);
  ABitMap map;
  MapOwner owner{&map};
  ASSERT_EQ(map.CreateFullFromABMap(&host.record), 0);
  EXPECT_EQ(map.width, 5);
  EXPECT_EQ(map.bufferHeight, 4);
  EXPECT_EQ(map.leftMargin + map.rightMargin + map.topMargin + map.bottomMargin, 0);
  EXPECT_EQ(map.defaultValue, host.record.outsideValue);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool stored = x >= 2 && x < 4 && y >= 1 && y < 3;
      EXPECT_EQ(BufferPixel(map, x, y), stored ? Pattern(x - 2, y - 1) : host.record.outsideValue)
          << x << "," << y;
    }
  }
}

TEST(ABitMap, HostCopiesFailWithoutPixelsAndReleaseTheOldBuffer) {
  enum class Damage { kNoRecord, kNoStore, kNoData, kHost8Bit, kMap8Bit, kStoredBeyondFull };
  for (const Damage damage : {Damage::kNoRecord, Damage::kNoStore, Damage::kNoData, Damage::kHost8Bit,
                              Damage::kMap8Bit, Damage::kStoredBeyondFull}) {
    SCOPED_TRACE(static_cast<int>(damage));
    // Built afresh on every pass, so that one kind of damage never carries over into the next.
    HostBitmap host(5, 4, 2, 1, 2, 2);
    ABMap* record = &host.record;
    if (damage == Damage::kNoRecord) record = nullptr;
    if (damage == Damage::kNoStore) host.record.pixelStore = nullptr;
    if (damage == Damage::kNoData) host.store.data = nullptr;
    if (damage == Damage::kHost8Bit) host.record.bitsPerPixel = 8;
    // Columns 4 and 5 would be stored, but the full image ends at column 4.
    if (damage == Damage::kStoredBeyondFull) host.record.storedLeft = 4;

    ABitMap full;
    MapOwner owner{&full};
    full.Allocate(2, 2, 32);
    if (damage == Damage::kMap8Bit) full.bitsPerPixel = 8;
    EXPECT_EQ(full.CreateFullFromABMap(record), -1);
    EXPECT_EQ(full.pixels, nullptr);

    // Copying just the stored area needs only a record with pixels. A host depth of 8 or a stored
    // area beyond the full image doesn't stop it, and kMap8Bit alters only the other map.
    const bool copyFails =
        damage == Damage::kNoRecord || damage == Damage::kNoStore || damage == Damage::kNoData;
    ABitMap stored;
    MapOwner storedOwner{&stored};
    stored.Allocate(2, 2, 32);
    EXPECT_EQ(stored.CreateFromABMap(record), copyFails ? -1 : 0);
    EXPECT_EQ(stored.pixels == nullptr, copyFails);
  }
}

}  // namespace
