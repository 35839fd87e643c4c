// What our code is measured against: tinyobjloader, and the floors that only
// move the bytes (read and count lines, one fwrite, a plain file copy).
#pragma once

#include <string>
#include <vector>

#include "bench/BenchMeasure.h"

// Reads the file in 1 MiB chunks and counts its lines with memchr: the least
// any reader must do. Series 0: seconds; values[0]: lines, values[1]: bytes.
void MeasureScanFloor(const std::string& path, ChildReport& report);

// tinyobjloader's LoadObj without triangulation, its materials read from the
// file's directory. Series 0: seconds; values[0]: vertices, values[1]: faces,
// values[2]: corners.
void MeasureTinyObjLoader(const std::string& path, ChildReport& report);

// Copies a file in 1 MiB chunks. Returns seconds, or a negative value on error.
double TimeFileCopy(const std::string& from, const std::string& to);

// Writes bytes to path with one fwrite (open, write, close). Returns
// seconds, or a negative value on error.
double TimeOneFwrite(const std::vector<char>& bytes, const std::string& path);

// The whole contents of a file; empty when it cannot be read.
std::vector<char> ReadWholeFile(const std::string& path);
