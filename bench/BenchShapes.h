// Models whose shape, not their size, used to set the cost: many small
// groups for the whole-model write, vertices shared by many faces for the
// links and the crease. Built in memory, so they need no data files.
#pragma once

#include <cstdint>
#include <string>

#include "bench/BenchMeasure.h"

// A strip of `faces` triangles in `groups` groups of equal runs (groups ==
// faces: one face a group). Builds it once, then times runs writes of the
// whole model in face order to outPath. Series 0: seconds. values: [0] bytes
// written, [1] faces, [2] groups.
void MeasureGroupedWrite(std::uint32_t faces, std::uint32_t groups, const std::string& outPath,
                         int runs, ChildReport& report);

// A fan of `faces` triangles around one vertex, alternately in groups "even"
// and "odd" (copies: `faces` copies of one triangle, alternately in the two
// groups). Each of runs fresh models: LinkVertsToFaces (series 0) and the
// crease of "even" (series 1). values: [0] crease pairs found, [1] faces.
void MeasureFanCrease(std::uint32_t faces, bool copies, int runs, ChildReport& report);
