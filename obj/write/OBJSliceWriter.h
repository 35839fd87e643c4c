// Writing a long text that falls into independent slices: worker threads
// format the slices into buffers of their own while the calling thread hands
// the finished ones to the file in slice order, so the file gets exactly the
// bytes a single thread formatting slice after slice would give it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "system/SysReplaceFile.h"

namespace WavefrontOBJ {

// A growable text buffer a slice is formatted into.
struct OBJSliceText {
  std::unique_ptr<char[]> bytes;
  std::size_t used = 0;
  std::size_t capacity = 0;
  // A line of the slice would not read back as one line (OBJWriter.cpp):
  // the slice, and so the whole write, fails.
  bool refused = false;
};

// Room for count more bytes at the end of text; throws std::bad_alloc when
// memory runs out. The caller fills some of it and adds that to text.used.
char* OBJ_SliceRoom(OBJSliceText& text, std::size_t count);

// Formats slice k into text (emptied before each call).
using OBJFormatSlice = std::function<void(std::size_t k, OBJSliceText& text)>;

// Writes slices 0 .. count - 1 to out in order. Worker threads are used when
// the text is long enough to repay them (weight: the slices' total element
// count); format must then be safe to call from several threads at once.
// False when a write fails or memory runs out; out is then failed or partly
// written, and the caller abandons it.
bool OBJ_WriteSlices(SysReplaceFile& out, std::size_t count, std::size_t weight,
                     const OBJFormatSlice& format);

// Calls part(begin, end) for consecutive parts of [0, count) that together
// cover it, on worker threads when weight (elements) repays them, the calling
// thread taking the first part; returns the number of parts (at least 1, or
// 0 for an empty range). part must be safe to call from several threads.
std::size_t OBJ_ForEachPart(
    std::size_t count, std::size_t weight,
    const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& part);

// Most parts OBJ_ForEachPart makes.
inline constexpr std::size_t kOBJMostParts = 8;

// The number of parts OBJ_ForEachPart(count, weight, ...) makes: a caller
// that cuts its work into that many pieces gets one piece a part.
std::size_t OBJ_PartCount(std::size_t count, std::size_t weight);

// Elements per slice the writers plan with.
struct OBJSlicePlan {
  std::size_t vectors;
  std::size_t faces;
};
OBJSlicePlan OBJ_SlicePlan();

// Test seam. While armed, slices hold the given numbers of elements and
// exactly `workers` threads format them (0: the calling thread alone),
// whatever the size of the text.
struct OBJSliceTestSeam {
  std::size_t vectorsPerSlice = 1;
  std::size_t facesPerSlice = 1;
  unsigned workers = 0;
};
void OBJ_ArmSliceTestSeam(const OBJSliceTestSeam& seam);
void OBJ_DisarmSliceTestSeam();

}  // namespace WavefrontOBJ
