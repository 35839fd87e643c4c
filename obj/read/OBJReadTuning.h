// How a read divides its work: which files are parsed ahead in chunks on
// helper threads (OBJChunkPipeline.h) with blocks prepared ahead of need
// (OBJBlockPreparer.h), how large the chunks are, and how many helpers do
// each job. Internal to the library and its tests:
// OBJModel::read always reads with OBJDefaultReadTuning(); the tests and the
// fuzz targets give small inputs a threshold of 0 and tiny chunks, so that
// the path large files take is checked on thousands of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace WavefrontOBJ {

class OBJModel;

struct OBJReadTuning {
  // Files of at least this many bytes take the chunked path,
  std::uint64_t largeFileSize = std::uint64_t{8} << 20;
  // and so do smaller ones whose faces, as a sample of the file promises
  // them, take at least this many bytes of face records: storing them, not
  // the text, is what a typical model's read waits for.
  std::uint64_t largeFaceStorage = std::uint64_t{4} << 20;
  // Bytes a chunk holds; a multiple of kOBJMaxLineLength (OBJLineScanner.h).
  std::size_t chunkSize = std::size_t{256} << 10;
  // Chunks read, parsed or handed out at a time.
  std::size_t chunkSlots = 8;
  // Threads that read and parse chunks; 0 has the reading thread cut and
  // parse each chunk when it comes to it (the same chunks, no threads).
  unsigned parseHelpers = 1;
  // Threads that prepare blocks; 0 prepares none.
  unsigned preparingHelpers = 0;
};

// The division real reads use: 8 MiB of file or 4 MiB of faces, 256 KiB
// chunks, and helpers by the CPUs the process may use (Sys_UsableCpuCount: up
// to 3 parsing and 4 preparing, one CPU left to the reader; none on one CPU).
OBJReadTuning OBJDefaultReadTuning();

// Whether a read of the open file fd, fileSize bytes long, takes the chunked
// path. When it sampled the file for the answer, *estimatedFaces (if given)
// receives what the samples promise (OBJEstimateFaces); otherwise it is
// left alone.
bool OBJReadsInChunks(int fd, std::uint64_t fileSize, const OBJReadTuning& tuning,
                      std::uint64_t* estimatedFaces = nullptr);

// OBJModel::read with another division of the work; what it reads into the
// model and the message does not depend on the division.
bool OBJReadModel(OBJModel& model, const std::string& path, bool strict, const OBJReadTuning& tuning);

}  // namespace WavefrontOBJ
