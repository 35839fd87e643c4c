#include "obj/write/OBJSliceWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "obj/write/OBJSliceTextCapacity.h"
#include "system/SysCpuCount.h"

namespace WavefrontOBJ {

namespace {

// About a megabyte of text per slice: large enough that the hand-over costs
// nothing, small enough that the buffers in flight stay in the caches.
constexpr OBJSlicePlan kPlan = {std::size_t{8} * 1024, std::size_t{4} * 1024};
// Below this many elements a single thread is done before workers would start
// (a thread costs some tens of microseconds; this many elements, a millisecond).
constexpr std::size_t kWorkersFrom = std::size_t{16} * 1024;
// The file takes about one slice in the time a worker formats one, so a few
// workers keep it busy; more would only contend for memory bandwidth.
constexpr unsigned kMostWorkers = 4;

bool sSeamArmed = false;
OBJSliceTestSeam sSeam;

unsigned WorkerCount(std::size_t count, std::size_t weight) {
  if (sSeamArmed) return sSeam.workers;
  if (weight < kWorkersFrom || count < 2) return 0;
  const auto threads = static_cast<unsigned>(Sys_UsableCpuCount());
  return threads <= 1 ? 0 : std::min(threads - 1, kMostWorkers);
}

bool WriteText(SysReplaceFile& out, const OBJSliceText& text) {
  return !text.refused && Sys_ReplaceWrite(out, text.bytes.get(), text.used);
}

bool WriteInTurn(SysReplaceFile& out, std::size_t count, const OBJFormatSlice& format) {
  OBJSliceText text;
  for (std::size_t k = 0; k < count; ++k) {
    text.used = 0;
    text.refused = false;
    format(k, text);
    if (!WriteText(out, text)) return false;
  }
  return true;
}

// Slices in flight: slice k is formatted into slot k % slots.size() once the
// writer has written slice k - slots.size().
struct Pipeline {
  // A cache line each: workers update their text's fill level once per
  // line, and two slots in one line would make the workers stall each other.
  struct alignas(64) Slot {
    OBJSliceText text;
    bool ready = false;
  };

  Pipeline(const OBJFormatSlice& format, std::size_t count, std::size_t slotCount)
      : format(format), count(count), slots(slotCount) {}

  const OBJFormatSlice& format;
  std::size_t count;
  std::vector<Slot> slots;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t claimed = 0;  // next slice a worker takes
  std::size_t written = 0;  // slices the writer has written
  bool stop = false;        // a write or a format failed: everyone leaves

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (stop || claimed == count) return;
      const std::size_t k = claimed++;
      changed.wait(lock, [&] { return stop || k < written + slots.size(); });
      if (stop) return;
      Slot& slot = slots[k % slots.size()];
      lock.unlock();
      bool formatted = true;
      try {
        slot.text.used = 0;
        slot.text.refused = false;
        format(k, slot.text);
      } catch (...) {
        formatted = false;
      }
      lock.lock();
      if (!formatted) stop = true;
      slot.ready = formatted;
      changed.notify_all();
    }
  }

  bool Write(SysReplaceFile& out) {
    for (std::size_t k = 0; k < count; ++k) {
      Slot& slot = slots[k % slots.size()];
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || slot.ready; });
        if (!slot.ready) return false;
      }
      const bool ok = WriteText(out, slot.text);
      std::lock_guard<std::mutex> lock(mutex);
      slot.ready = false;
      written = k + 1;
      if (!ok) stop = true;
      changed.notify_all();
      if (!ok) return false;
    }
    return true;
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    changed.notify_all();
  }
};

}  // namespace

std::size_t gOBJSliceTextFirstCapacity = std::size_t{256} * 1024;

char* OBJ_SliceRoom(OBJSliceText& text, std::size_t count) {
  if (text.capacity - text.used < count) {
    // Slices are large: start at a size most of them fit in.
    const std::size_t capacity = std::max({2 * text.capacity, text.used + count, gOBJSliceTextFirstCapacity});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (text.used > 0) std::memcpy(grown.get(), text.bytes.get(), text.used);
    text.bytes = std::move(grown);
    text.capacity = capacity;
  }
  return text.bytes.get() + text.used;
}

std::size_t OBJ_PartCount(std::size_t count, std::size_t weight) {
  if (count == 0) return 0;
  return std::min<std::size_t>({std::size_t{WorkerCount(count, weight)} + 1, count, kOBJMostParts});
}

std::size_t OBJ_ForEachPart(std::size_t count, std::size_t weight,
                            const std::function<void(std::size_t, std::size_t, std::size_t)>& part) {
  if (count == 0) return 0;
  const std::size_t parts = OBJ_PartCount(count, weight);
  const auto bounds = [&](std::size_t p) { return count * p / parts; };
  std::vector<std::thread> workers;
  std::size_t started = 1;
  for (; started < parts; ++started) {
    try {
      workers.emplace_back(part, started, bounds(started), bounds(started + 1));
    } catch (const std::system_error&) {
      break;
    }
  }
  // Parts no thread took, and the first, run here.
  part(0, bounds(0), bounds(1));
  for (std::size_t p = started; p < parts; ++p) part(p, bounds(p), bounds(p + 1));
  for (std::thread& worker : workers) worker.join();
  return parts;
}

OBJSlicePlan OBJ_SlicePlan() {
  if (sSeamArmed)
    return {std::max<std::size_t>(sSeam.vectorsPerSlice, 1), std::max<std::size_t>(sSeam.facesPerSlice, 1)};
  return kPlan;
}

bool OBJ_WriteSlices(SysReplaceFile& out, std::size_t count, std::size_t weight,
                     const OBJFormatSlice& format) {
  const unsigned wanted = WorkerCount(count, weight);
  if (wanted == 0) return WriteInTurn(out, count, format);

  Pipeline pipeline(format, count, 2 * wanted + 1);
  std::vector<std::thread> workers;
  workers.reserve(wanted);
  for (unsigned w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back([&pipeline] { pipeline.Work(); });
    } catch (const std::system_error&) {
      break;  // the system gave fewer threads: go on with those
    }
  }
  if (workers.empty()) return WriteInTurn(out, count, format);
  const bool written = pipeline.Write(out);
  pipeline.Stop();
  for (std::thread& worker : workers) worker.join();
  return written;
}

void OBJ_ArmSliceTestSeam(const OBJSliceTestSeam& seam) {
  sSeam = seam;
  sSeamArmed = true;
}

void OBJ_DisarmSliceTestSeam() {
  sSeam = OBJSliceTestSeam{};
  sSeamArmed = false;
}

}  // namespace WavefrontOBJ
