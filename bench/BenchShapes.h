// Models whose shape, not their size, used to set the cost: many small
// groups for the whole-model write, vertices shared by many faces for the
// links and the crease. Built in memory, so they need no data files.
#pragma once

#include <cstdint>
#include <string>

#include "bench/BenchMeasure.h"

// A strip of `faces` triangles in `groups` groups of equal runs (groups ==
// faces: one face a group).
struct GroupedStrip {
  std::uint32_t faces, groups;
};

// Builds every strip once (untimed), then times whole-model writes in face
// order (faceOrder: the write ExportOBJGroup makes for value 0) or by groups,
// each strip to a file of its own under outDir: one untimed write each, then
// `rounds` rounds in which every strip writes once, the first strip of a
// round turning from round to round, so that whatever else the machine does
// falls on every strip alike. Series s: the seconds of strip s (at most
// kMaxSeries strips). values[s]: the bytes strip s writes.
void MeasureGroupedWrites(const GroupedStrip* strips, int count, bool faceOrder, const std::string& outDir,
                          int rounds, ChildReport& report);

// A fan of `faces` triangles around one vertex, alternately in groups "even"
// and "odd" (copies: `faces` copies of one triangle, alternately in the two
// groups). Each of runs fresh models: LinkVertsToFaces (series 0) and the
// crease of "even" (series 1). values: [0] crease pairs found, [1] faces.
void MeasureFanCrease(std::uint32_t faces, bool copies, int runs, ChildReport& report);
