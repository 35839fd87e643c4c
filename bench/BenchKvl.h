// The benchmark's calls into our own code, one small function per measured
// operation. Each runs inside a measurement child: it fills the report and
// sets ok, or leaves ok false with the reason in note.
#pragma once

#include <cstdint>
#include <string>

#include "bench/BenchMeasure.h"

// OBJModel::read in lenient mode into a new model, as LoadOBJFile does.
// Series 0: seconds. values: [0] vertices, [1] faces, [2] bytes of the
// model's own storage, [3] groups.
void MeasureModelRead(const std::string& path, ChildReport& report);

// OBJModel::read's work with every job on the calling thread: the chunked
// path with no parsing and no preparing helpers (the reader's tuning seam).
// Series 0: seconds. values as MeasureModelRead.
void MeasureSingleThreadedRead(const std::string& path, ChildReport& report);

// Confines the calling process to the first cpus CPUs of its affinity mask;
// false (with a note) when it has fewer or the system refuses.
bool ConfineToCpus(int cpus, ChildReport& report);

// What storing a model costs at the least: allocates blocks of 4000 faces
// and 4000 vectors (8000 texture coordinates), as a model read by the plug-in
// has, and copies one record into every slot. Page faults and memory
// bandwidth, no parsing. Series 0: seconds; values[0]: bytes of storage.
void MeasureStorageFloor(std::uint64_t faces, std::uint64_t vertices, std::uint64_t textureCoords,
                         std::uint64_t normals, ChildReport& report);

// The exported LoadOBJFile command, found with dlsym in the plug-in at
// pluginPath. Series 0: seconds. values[0]: the command's result.
void MeasureLoadCommand(const std::string& pluginPath, const std::string& path, ChildReport& report);

// Loads path once (untimed), then runs times: write of the whole model in
// face order, one fwrite of the same bytes, WriteGroup of group index band,
// one fwrite of those bytes. Series 0 to 3 in that order. values: [0] bytes
// of the whole file, [1] bytes of the group file.
void MeasureWrites(const std::string& path, const std::string& outDir, int band, int runs,
                   ChildReport& report);

// LeanReadOBJ(path, 2) followed by LeanWriteOBJ(out). Series 0: seconds.
// values[0]: bytes written.
void MeasureLeanRescale(const std::string& path, const std::string& out, ChildReport& report);

// Loads path (untimed) and builds a host mesh with one 4-byte attribute per
// face; then times LinkVertsToFaces (series 0) and one crease transfer of
// group index band (series 1). values: [0] crease edges found, [1] faces,
// [2] bytes of resident memory the links added.
void MeasureCrease(const std::string& path, int band, ChildReport& report);
