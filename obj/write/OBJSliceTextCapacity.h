// The capacity a slice's text buffer starts at (OBJ_SliceRoom), held where a
// test can change it. Real slices are long, so the default is 256 KiB; a test
// that writes thousands of tiny models (the fuzz targets) sets a few hundred
// bytes, since under the address sanitizer every buffer that large is a
// mapping of its own, made and unmade per slice, and small buffers make the
// growing path run too.
//
// Internal: not exported; set it only while nothing is being written.
#pragma once

#include <cstddef>

namespace WavefrontOBJ {

extern std::size_t gOBJSliceTextFirstCapacity;

}  // namespace WavefrontOBJ
