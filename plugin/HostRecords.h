// The host application's records, as the plug-in sees them.
//
// The host owns every record here; the library reads them in place and writes
// only the mask bytes, the crease bytes and the import transform. Only the
// fields the library uses are named; the rest of each record is kept as
// reserved bytes so that the named fields fall on the host's offsets.
//
// The offsets are the host's 32-bit layout. A 64-bit build compiles the same
// declaration (same fields, same order, same reserved gaps); its pointers are
// 8 bytes and aligned, so the later fields move. Both layouts are pinned below,
// and kvlhost shares this header with the library, so the two always agree.
#pragma once

#include <cstddef>
#include <cstdint>

struct AMem {
  std::uint8_t reserved0[32];
  std::uint8_t flags;  // bit value 8: compressed or offline
  std::uint8_t reserved1[7];
  void* data;  // first element, may be null
  std::uint8_t reserved2[30];
  std::uint16_t offlineCount;  // non-zero: not available

  // True when the block is in memory: offlineCount 0 and the compressed or
  // offline flag clear. Defined with the mesh routines (plugin/Mesh3DUtils.cpp).
  bool IsAvailable() const;
};

// Value of AMem::flags meaning the block is compressed or offline.
inline constexpr std::uint8_t kAMemCompressedOrOffline = 8;

struct HostArray {
  std::uint8_t reserved0[40];
  AMem* memory;        // may be null
  std::int32_t count;  // number of elements
  std::uint8_t reserved1[44];
  std::int32_t elementSize;  // bytes per element
};

// AMash3D is the plain mesh record: only its vertex attributes are used. Its
// leading fields are declared like those of AMash3DDXF so that vertexAttribs
// lies at the same offset in both records under either word size.
struct AMash3D {
  std::uint8_t reserved0[100];
  HostArray* reservedArray;  // pointDataA in AMash3DDXF
  std::uint8_t reserved1[8];
  HostArray* vertexAttribs;  // 8 bytes a vertex; byte 2 is the mask value
};

struct AMash3DDXF {
  std::uint8_t reserved0[100];
  HostArray* pointDataA;  // availability only
  std::uint8_t reserved1[8];
  HostArray* vertexAttribs;  // 8 bytes a vertex; byte 2 is the mask value (written)
  HostArray* groupTable;     // one element a polygroup, beginning with its name
  std::uint8_t reserved2[284];
  HostArray* subdivData;  // availability only
  std::uint8_t reserved3[120];
  HostArray* faceAttribs;  // 4 bytes a face; byte 2 holds the crease flags (written)
  HostArray* pointDataB;   // availability only
  std::uint8_t reserved4[12];
  HostArray* attribDataB;  // availability only
  std::uint8_t reserved5[28];
  float importScaleX;  // written
  float importScaleY;
  float importScaleZ;
  float importOffsetX;
  float importOffsetY;
  float importOffsetZ;
};

struct ABMap {
  std::uint8_t reserved0[38];
  std::int16_t storedLeft;  // stored area's place in the full image
  std::uint8_t reserved1[2];
  std::int16_t storedTop;
  std::uint8_t reserved2[2];
  std::int16_t storedWidth;  // 0: no image
  std::uint8_t reserved3[2];
  std::int16_t storedHeight;
  std::uint8_t reserved4[48];
  AMem* pixelStore;           // data: rows top to bottom, no gaps; pixel bytes A, R, G, B
  std::int32_t bitsPerPixel;  // 32 expected
  std::uint8_t reserved5[16];
  std::int16_t fullWidth;  // 0: same as stored
  std::int16_t fullHeight;
  std::uint32_t outsideValue;  // every pixel outside the stored area
};

struct HostContext {
  std::uint8_t reserved0[16];
  AMash3DDXF* currentMesh;  // may be null
  std::uint8_t reserved1[4];
  ABMap* currentBitmap;  // may be null
};

// Byte positions inside the host's elements.
inline constexpr int kVertexMaskByte = 2;  // in a vertexAttribs element
inline constexpr int kFaceCreaseByte = 2;  // in a faceAttribs element

#if UINTPTR_MAX == 0xFFFFFFFFu
#define KVL_HOST_OFFSET(type, field, off32, off64) \
  static_assert(offsetof(type, field) == (off32), #type "::" #field)
#else
#define KVL_HOST_OFFSET(type, field, off32, off64) \
  static_assert(offsetof(type, field) == (off64), #type "::" #field)
#endif

KVL_HOST_OFFSET(HostContext, currentMesh, 16, 16);
KVL_HOST_OFFSET(HostContext, currentBitmap, 24, 32);

KVL_HOST_OFFSET(HostArray, memory, 40, 40);
KVL_HOST_OFFSET(HostArray, count, 44, 48);
KVL_HOST_OFFSET(HostArray, elementSize, 92, 96);

KVL_HOST_OFFSET(AMem, flags, 32, 32);
KVL_HOST_OFFSET(AMem, data, 40, 40);
KVL_HOST_OFFSET(AMem, offlineCount, 74, 78);

KVL_HOST_OFFSET(AMash3D, vertexAttribs, 112, 120);
KVL_HOST_OFFSET(AMash3DDXF, pointDataA, 100, 104);
KVL_HOST_OFFSET(AMash3DDXF, vertexAttribs, 112, 120);
KVL_HOST_OFFSET(AMash3DDXF, groupTable, 116, 128);
KVL_HOST_OFFSET(AMash3DDXF, subdivData, 404, 424);
KVL_HOST_OFFSET(AMash3DDXF, faceAttribs, 528, 552);
KVL_HOST_OFFSET(AMash3DDXF, pointDataB, 532, 560);
KVL_HOST_OFFSET(AMash3DDXF, attribDataB, 548, 584);
KVL_HOST_OFFSET(AMash3DDXF, importScaleX, 580, 620);
KVL_HOST_OFFSET(AMash3DDXF, importScaleY, 584, 624);
KVL_HOST_OFFSET(AMash3DDXF, importScaleZ, 588, 628);
KVL_HOST_OFFSET(AMash3DDXF, importOffsetX, 592, 632);
KVL_HOST_OFFSET(AMash3DDXF, importOffsetY, 596, 636);
KVL_HOST_OFFSET(AMash3DDXF, importOffsetZ, 600, 640);

KVL_HOST_OFFSET(ABMap, storedLeft, 38, 38);
KVL_HOST_OFFSET(ABMap, storedTop, 42, 42);
KVL_HOST_OFFSET(ABMap, storedWidth, 46, 46);
KVL_HOST_OFFSET(ABMap, storedHeight, 50, 50);
KVL_HOST_OFFSET(ABMap, pixelStore, 100, 104);
KVL_HOST_OFFSET(ABMap, bitsPerPixel, 104, 112);
KVL_HOST_OFFSET(ABMap, fullWidth, 124, 132);
KVL_HOST_OFFSET(ABMap, fullHeight, 126, 134);
KVL_HOST_OFFSET(ABMap, outsideValue, 128, 136);

#undef KVL_HOST_OFFSET
