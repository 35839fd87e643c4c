// Shared by the OBJ command and host mesh tests: the commands looked up in the
// built library the way the host finds them, mem1 blocks, and an in-memory
// host mesh whose records can be broken on purpose.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/HostMeshRecords.h"
#include "plugin/Commands.h"
#include "plugin/HostRecords.h"
#include "support/TestFiles.h"

namespace kvltest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A command found by name with dlsym, as the host finds it. The program links
// the library's objects and exports what the library exports, so the command
// is the one whose globals the test reads.
inline KvlCommandFn Command(const char* name) {
  return reinterpret_cast<KvlCommandFn>(dlsym(RTLD_DEFAULT, name));
}

// Calls a command without mem1.
inline float Call(const char* name, const char* text, double value = 0.0, HostContext* ctx = nullptr) {
  KvlCommandFn fn = Command(name);
  EXPECT_NE(fn, nullptr) << name;
  return fn != nullptr ? fn(text, value, nullptr, 0, nullptr, 0, ctx) : -99.0f;
}

// A mem1 block of exactly size bytes on the heap, so that the sanitizer
// catches a write one byte past it. Filled with 'x'.
struct Mem1 {
  explicit Mem1(std::int32_t size, char fill = 'x')
      : bytes(std::make_unique<char[]>(size > 0 ? size : 1)), size(size) {
    std::memset(bytes.get(), fill, size > 0 ? size : 1);
  }
  // Holds text and its terminator at the start of the block.
  Mem1(const std::string& text, std::int32_t size) : Mem1(size) {
    std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
  }
  char* get() { return bytes.get(); }
  std::string Text() const { return std::string(bytes.get(), strnlen(bytes.get(), size)); }
  std::unique_ptr<char[]> bytes;
  std::int32_t size;
};

inline float CallMem1(const char* name, const char* text, double value, Mem1& mem1,
                      HostContext* ctx = nullptr) {
  KvlCommandFn fn = Command(name);
  EXPECT_NE(fn, nullptr) << name;
  return fn != nullptr ? fn(text, value, mem1.get(), mem1.size, nullptr, 0, ctx) : -99.0f;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A host mesh in memory: every array present and available, vertices of 8
// bytes, faces of 4, polygroups of 32. Tests break it by nulling fields; the
// names below are the records' own, so a test reads mesh.record, mesh.faceAttribs.
struct TestMesh {
  HostMeshRecords records;
  AMash3DDXF& record = records.record;
  HostMeshArray& vertexAttribs = records.vertexAttribs;
  HostMeshArray& faceAttribs = records.faceAttribs;
  HostMeshArray& groupTable = records.groupTable;
  HostMeshArray& pointDataA = records.pointDataA;
  HostMeshArray& pointDataB = records.pointDataB;
  HostMeshArray& subdivData = records.subdivData;
  HostMeshArray& attribDataB = records.attribDataB;
  HostContext context{};

  TestMesh(std::int32_t vertexCount, std::int32_t faceCount,
           const std::vector<std::string>& groupNames = {}) {
    vertexAttribs.Fill(static_cast<std::size_t>(vertexCount), 8);
    faceAttribs.Fill(static_cast<std::size_t>(faceCount), 4);
    groupTable.Fill(groupNames.size(), 32);
    for (std::size_t i = 0; i < groupNames.size(); ++i) {
      std::memcpy(&groupTable.Byte(i, 0), groupNames[i].c_str(), groupNames[i].size() + 1);
    }
    for (HostMeshArray* a : {&pointDataA, &pointDataB, &subdivData, &attribDataB}) a->Fill(0, 12);
    context.currentMesh = &record;
  }
  TestMesh(const TestMesh&) = delete;
  TestMesh& operator=(const TestMesh&) = delete;

  AMash3D* Plain() { return reinterpret_cast<AMash3D*>(&record); }
  std::uint8_t& Mask(std::size_t v) { return vertexAttribs.Byte(v, kVertexMaskByte); }
  std::uint8_t& Crease(std::size_t f) { return faceAttribs.Byte(f, kFaceCreaseByte); }
};

// Two quads side by side: A = vertices 0 1 4 3 in group "a" (smoothing 1),
// B = 1 2 5 4 in group "b" (smoothing 2). A's edge 1 (1-4) is B's edge 3 (4-1).
inline const char* kTwoQuads =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
    "g a\ns 1\nf 1 2 5 4\n"
    "g b\ns 2\nf 2 3 6 5\n";

// Faces before any "g" line (group "default", vertices 1 to 3), then "body"
// spanning vertices 2 to 6 and "arm"; smoothing groups 3 and 9, and faces
// without one.
constexpr const char* kModel =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 0 0\nv 2 1 0\n"
    "f 1 2 3\n"
    "g body\ns 3\nf 2 4 3\nf 4 5 6\n"
    "g arm\ns 9\nf 2 5 4\ns off\nf 1 2 4\n";

// Frees the current model after each test and gives it a scratch folder.
class OBJCommands : public ::testing::Test {
 protected:
  void TearDown() override { Call("FreeOBJModel", nullptr); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir.File(name);
    kvltest::WriteText(path, text);
    return path;
  }
  float Load(const std::string& text) { return Call("LoadOBJFile", Write("model.obj", text).c_str()); }
  float Info(const char* keyword) { return Call("GetOBJInfo", keyword); }

  kvltest::TempFolder dir{"kvl-objcmd"};
};

}  // namespace kvltest
