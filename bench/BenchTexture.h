// The thumbnail benchmark's pieces: a generated texture, the exported
// SaveTextureThumbnail on it in memory, the memcpy floors, and whole
// processes (kvlhost, vipsthumbnail) timed from start to exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchMeasure.h"

// Writes a side x side binary PPM (P6) shaped like a painted texture: smooth
// colour gradients with fine noise, so that PNG and JPEG encoders meet
// neither flat colour nor pure noise. False when the file cannot be written.
bool WriteTexturePpm(const std::string& path, int side);

// The pixels of a binary PPM as the host keeps them: alpha 255, red, green,
// blue. Empty when the file is not a P6 file of maxval 255.
std::vector<std::uint8_t> ReadPpmAsHostPixels(const std::string& path, int& width, int& height);

// The exported SaveTextureThumbnail (found with dlsym in pluginPath) of the
// PPM at texture, loaded untimed as the host's bitmap, to a size x size PSD
// at out. Series 0: seconds; values[0]: the command's result, values[1]:
// bytes of the texture.
void MeasureSaveThumbnail(const std::string& pluginPath, const std::string& texture, const std::string& out,
                          int size, ChildReport& report);

// One memcpy of the PPM's host pixels (loaded untimed). Series 0: into a
// fresh buffer, as a copy of the texture would go; series 1: into a buffer
// whose pages are already in place. values[0]: bytes copied.
void MeasureTextureCopy(const std::string& texture, ChildReport& report);

// Starts argv[0] with the arguments, standard output and error to
// /dev/null, and waits for it. Seconds from start to exit; negative when it
// could not start or did not exit with status 0.
double TimeProcess(const std::vector<std::string>& argv);
// The same, with the child's peak resident memory in MB (10^6 bytes) put in
// *peakMB when it is not null.
double TimeProcess(const std::vector<std::string>& argv, double* peakMB);
