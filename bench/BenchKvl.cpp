/*
 * Times our OBJ code one operation at a time and stores the seconds and a few figures in a
 * ChildReport. The measuring functions share one path: setup, Now() before and after the call, Add
 * into a series, then the values, with ok set last, so that an early return leaves ok false and a
 * note behind. Models, filled blocks and the opened plug-in are not released on success, since
 * RunInChild ends the process without cleaning up. ConfineToCpus measures nothing; it narrows the
 * affinity under which later work runs.
 */
#include "bench/BenchKvl.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "bench/BenchRivals.h"
#include "obj/OBJModel.h"
#include "obj/lean/LeanOBJ.h"
#include "obj/read/OBJReadTuning.h"
#include "plugin/Commands.h"
#include "plugin/Mesh3DUtils.h"

using WavefrontOBJ::OBJFace;
using WavefrontOBJ::OBJModel;
using WavefrontOBJ::OBJVector;

namespace {

// The error_code overload reports a missing file as 0 bytes instead of throwing out of the
// measurement.
double FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0.0 : static_cast<double>(size);
}

// Counts whole blocks, used or not: 4001 records in blocks of 4000 occupy two blocks and count as
// 8000. The cast comes first, so the product is computed in double and cannot wrap in integers. A
// null array counts as 0.
template <typename Array>
double BlockBytes(const Array* array, std::size_t elementSize) {
  if (array == nullptr) return 0.0;
  return static_cast<double>(array->blocks.size()) * array->blockSize * elementSize;
}

// What the model itself holds: its blocks and face lists, without the
// allocator's bookkeeping. A load's peak memory is compared with this.
double ModelStorageBytes(const OBJModel& model) {
  double bytes =
      BlockBytes(model.vertices, sizeof(OBJVector)) + BlockBytes(model.normals, sizeof(OBJVector)) +
      BlockBytes(model.textureCoords, sizeof(OBJVector)) + BlockBytes(model.faces, sizeof(OBJFace));
  // Capacity, not size, because a vector's spare room is allocated too; each entry counts as 4
  // bytes.
  for (const auto& list : model.materialFaces) bytes += static_cast<double>(list.faces.capacity()) * 4.0;
  for (const auto& [name, list] : model.groups)
    bytes += static_cast<double>(list.faces.capacity()) * 4.0 + static_cast<double>(name.size());
  return bytes;
}

// Reads path as LoadOBJFile does; null, with the reason noted, on failure.
OBJModel* LoadModel(const std::string& path, ChildReport& report) {
  auto* model = new OBJModel(true);
  if (!model->read(path, false)) {
    // The message belongs to the model, so it is copied into the report before the delete.
    report.Note("OBJModel::read failed: " + model->message.substr(0, 150));
    delete model;
    return nullptr;
  }
  return model;
}

// Fills count records of T into blocks of blockSize, like a block array's
// push_back; returns the bytes allocated, 0 when memory ran out.
template <typename T>
double FillBlocks(std::uint64_t count, std::uint32_t blockSize) {
  const T record{};
  double bytes = 0.0;
  T* block = nullptr;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Slot 0 opens a new block: with blockSize 4000, record 4000 gives 4000 % 4000 = 0 and
    // allocates the second block. A partly filled last block is therefore counted in full.
    const std::uint64_t slot = i % blockSize;
    if (slot == 0) {
      block = static_cast<T*>(std::malloc(sizeof(T) * blockSize));  // never freed: the child exits
      if (block == nullptr) return 0.0;
      bytes += sizeof(T) * static_cast<double>(blockSize);
    }
    // Writing the record is what makes the kernel supply the pages; malloc alone can hand out
    // address space that costs almost nothing.
    new (block + slot) T(record);
  }
  return bytes;
}

}  // namespace

void MeasureStorageFloor(std::uint64_t faces, std::uint64_t vertices, std::uint64_t textureCoords,
                         std::uint64_t normals, ChildReport& report) {
  const double start = Now();
  // Whole blocks again: 10000 vertices take three blocks of 4000, so storage for 12000 is counted.
  // The four fills may run in either order, which does not change the sum.
  const double bytes = FillBlocks<OBJVector>(vertices, 4000) + FillBlocks<OBJVector>(textureCoords, 8000) +
                       FillBlocks<OBJVector>(normals, 4000) + FillBlocks<OBJFace>(faces, 4000);
  report.Add(0, Now() - start);
  report.values[0] = bytes;
  report.ok = bytes > 0;
  if (!report.ok) report.Note("out of memory");
}

void MeasureModelRead(const std::string& path, ChildReport& report) {
  const double start = Now();
  auto* model = new OBJModel(true);  // left to the child's exit
  const bool ok = model->read(path, false);
  // The sample is added before the result is checked, so a failed read still leaves its time in
  // series 0; readers of the report must look at ok first.
  report.Add(0, Now() - start);
  if (!ok) return report.Note("OBJModel::read failed: " + model->message.substr(0, 150));
  report.values[0] = model->vertices->count;
  report.values[1] = model->faces->count;
  // Walks the block arrays and lists after the clock has stopped, so the counting is not part of
  // the time.
  report.values[2] = ModelStorageBytes(*model);
  report.values[3] = static_cast<double>(model->groupNames.size());
  report.ok = true;
}

void MeasureSingleThreadedRead(const std::string& path, ChildReport& report) {
  WavefrontOBJ::OBJReadTuning tuning = WavefrontOBJ::OBJDefaultReadTuning();
  // Only the two helper counts change; the rest of the tuning keeps its defaults.
  tuning.parseHelpers = 0;
  tuning.preparingHelpers = 0;
  const double start = Now();
  auto* model = new OBJModel(true);  // left to the child's exit
  const bool ok = WavefrontOBJ::OBJReadModel(*model, path, false, tuning);
  report.Add(0, Now() - start);
  if (!ok) return report.Note("OBJReadModel failed: " + model->message.substr(0, 150));
  report.values[0] = model->vertices->count;
  report.values[1] = model->faces->count;
  report.values[2] = ModelStorageBytes(*model);
  report.values[3] = static_cast<double>(model->groupNames.size());
  report.ok = true;
}

// Takes the lowest allowed CPUs: with a mask of 2, 3, 6 and 7 and cpus = 2, it chooses 2 and 3. On
// Linux, pid 0 means the calling thread, and threads started later inherit its mask, so this has
// to run before the work starts helpers.
bool ConfineToCpus(int cpus, ChildReport& report) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    report.Note("sched_getaffinity failed");
    return false;
  }
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  // The count is tested first, so a mask with too few CPUs is left as it was.
  if (taken < cpus || sched_setaffinity(0, sizeof chosen, &chosen) != 0) {
    report.Note("cannot confine the process to " + std::to_string(cpus) + " CPUs");
    return false;
  }
  return true;
}

void MeasureLoadCommand(const std::string& pluginPath, const std::string& path, ChildReport& report) {
  // RTLD_NOW resolves the plug-in's symbols here, before the clock starts, so that lazy binding
  // does not count as part of the command.
  void* plugin = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) return report.Note(std::string("cannot load the plug-in: ") + dlerror());
  auto load = reinterpret_cast<KvlCommandFn>(dlsym(plugin, "LoadOBJFile"));
  if (load == nullptr) return report.Note("not measured yet: the plug-in has no LoadOBJFile");
  // Zeroed, so that the failure note below can append it as an empty string if the command writes
  // no text.
  char mem1[1024] = {};
  HostContext context{};
  const double start = Now();
  const float result = load(path.c_str(), 0.0, mem1, sizeof mem1, nullptr, 0, &context);
  report.Add(0, Now() - start);
  report.values[0] = result;
  // Only a negative result is a failure; zero and above pass. The result is already in values[0]
  // in both cases.
  if (result < 0) return report.Note("LoadOBJFile returned " + std::to_string(result) + ": " + mem1);
  report.ok = true;
}

void MeasureWrites(const std::string& path, const std::string& outDir, int band, int runs,
                   ChildReport& report) {
  // One model serves all runs, so the load is paid once and stays outside every series.
  OBJModel* model = LoadModel(path, report);
  if (model == nullptr) return;
  const std::string whole = outDir + "/out-write.obj";
  const std::string group = outDir + "/out-group.obj";
  // Each floor has its own file, so that neither pays for truncating the
  // other's larger one.
  const std::string wholeFloor = outDir + "/out-write-fwrite.obj";
  const std::string groupFloor = outDir + "/out-group-fwrite.obj";
  std::vector<char> wholeBytes, groupBytes;
  // Every timed write, ours and the floors alike, starts with the disk idle:
  // otherwise the small group file would wait behind the writeback of the
  // 182 MB files written just before it, and measure their cost, not its own.
  for (int run = 0; run < runs; ++run) {
    sync();
    double start = Now();
    if (!model->write(whole.c_str(), true, nullptr)) return report.Note("write returned false");
    report.Add(0, Now() - start);
    // The first run's output becomes the payload of the fwrite floor, so both write the same
    // bytes. It is read back once, after the sample has been taken.
    if (wholeBytes.empty()) wholeBytes = ReadWholeFile(whole);
    sync();
    report.Add(1, TimeOneFwrite(wholeBytes, wholeFloor));

    sync();
    start = Now();
    if (!model->WriteGroup(group.c_str(), static_cast<std::uint32_t>(band), nullptr)) {
      return report.Note("WriteGroup returned false");
    }
    report.Add(2, Now() - start);
    if (groupBytes.empty()) groupBytes = ReadWholeFile(group);
    sync();
    report.Add(3, TimeOneFwrite(groupBytes, groupFloor));
  }
  report.values[0] = static_cast<double>(wholeBytes.size());
  report.values[1] = static_cast<double>(groupBytes.size());
  // Reached only when every run has succeeded. For a file that does not exist, remove returns
  // false and does not throw, so runs = 0 passes through here too.
  for (const std::string& out : {whole, group, wholeFloor, groupFloor}) std::filesystem::remove(out);
  report.ok = true;
}

void MeasureLeanRescale(const std::string& path, const std::string& out, ChildReport& report) {
  const double start = Now();
  // The write gets only a path and relies on what the read left behind. The && keeps that order
  // and skips the write when the read fails; one sample covers both.
  const bool ok = LeanReadOBJ(path.c_str(), 2.0f) && LeanWriteOBJ(out.c_str());
  report.Add(0, Now() - start);
  if (!ok) return report.Note("LeanReadOBJ or LeanWriteOBJ returned false");
  report.values[0] = FileBytes(out);
  report.ok = true;
}

void MeasureCrease(const std::string& path, int band, ChildReport& report) {
  OBJModel* model = LoadModel(path, report);
  if (model == nullptr) return;
  // The host's face attributes: 4 bytes a face, the crease flags in byte 2.
  std::vector<std::uint32_t> attribs(model->faces->count);
  // The host records form a chain of plain pointers: mesh to faceAttribs to memory to the vector's
  // data. The vector must not be resized, and all four must live until the crease call returns.
  AMem memory{};
  memory.data = attribs.data();
  HostArray faceAttribs{};
  faceAttribs.memory = &memory;
  faceAttribs.count = static_cast<std::int32_t>(attribs.size());
  faceAttribs.elementSize = 4;
  AMash3DDXF mesh{};
  mesh.faceAttribs = &faceAttribs;

  // Marked after the model and the attributes are in memory, so that the growth measured below
  // belongs to the links alone.
  MarkMemoryBase(report);
  double start = Now();
  if (!model->LinkVertsToFaces()) return report.Note("LinkVertsToFaces failed");
  report.Add(0, Now() - start);
  // Must be read before the crease call, whose own memory could raise the peak. A base of 500000
  // KiB and a peak of 620000 KiB give 120000 * 1024 = 122880000 bytes.
  report.values[2] = static_cast<double>(PeakResidentKiB() - report.baseKiB) * 1024.0;
  start = Now();
  const std::int32_t edges = Mesh3D_CreaseGroupsFromOBJ(&mesh, model, static_cast<std::uint32_t>(band));
  report.Add(1, Now() - start);
  // Zero edges is a valid result; only a negative one is a failure.
  if (edges < 0) return report.Note("Mesh3D_CreaseGroupsFromOBJ returned -1");
  report.values[0] = edges;
  report.values[1] = model->faces->count;
  report.ok = true;
}
