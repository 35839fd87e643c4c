// A host mesh's records in memory, laid out as a sculpting host hands them to
// the plug-in: one block per array and the mesh record pointing at all
// seven. kvlhost's own mesh, the command tests and the commands fuzz target
// all build their meshes from these, the tests then breaking them on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/HostRecords.h"

// One host array with its memory block and the bytes it describes.
struct HostMeshArray {
  HostArray array{};
  AMem memory{};
  std::vector<std::uint8_t> storage;
  std::size_t stride = 0;  // the element size the bytes were laid out with

  // count elements of elementSize bytes, all zero. The block has a spare
  // byte, so that an empty array still has a data address, as a host's has.
  // An exact block holds only what the counts say (an empty one's data is
  // null): a read one byte past it is then a sanitizer's fault.
  void Fill(std::size_t count, std::int32_t elementSize, bool exact = false) {
    stride = static_cast<std::size_t>(elementSize);
    const std::size_t size = count * stride;
    // A fresh vector, so that no spare capacity of an earlier fill remains.
    storage = std::vector<std::uint8_t>(exact ? size : size + 1);
    memory.data = storage.empty() ? nullptr : storage.data();
    array.memory = &memory;
    array.count = static_cast<std::int32_t>(count);
    array.elementSize = elementSize;
  }
  std::uint8_t& Byte(std::size_t element, std::size_t byte) { return storage.at(element * stride + byte); }
  std::uint8_t Byte(std::size_t element, std::size_t byte) const {
    return storage.at(element * stride + byte);
  }
};

// The mesh record wired to its arrays; every other field zero. The record
// points into the object itself, which therefore never moves.
struct HostMeshRecords {
  AMash3DDXF record{};
  HostMeshArray vertexAttribs, faceAttribs, groupTable, pointDataA, pointDataB, subdivData, attribDataB;

  HostMeshRecords() {
    record.vertexAttribs = &vertexAttribs.array;
    record.faceAttribs = &faceAttribs.array;
    record.groupTable = &groupTable.array;
    record.pointDataA = &pointDataA.array;
    record.pointDataB = &pointDataB.array;
    record.subdivData = &subdivData.array;
    record.attribDataB = &attribDataB.array;
  }
  HostMeshRecords(const HostMeshRecords&) = delete;
  HostMeshRecords& operator=(const HostMeshRecords&) = delete;
};
