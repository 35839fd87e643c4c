// Relative (negative) vertex indices of element lines made absolute.
//
// The vertex exchange moves every vertex position line of a file to its top,
// so a corner written as -1 ("the last vertex so far") would afterwards name
// the file's last vertex instead of the one before its line. Written as the
// absolute index it stood for, the corner keeps its meaning wherever the
// vertex lines go. Texture and normal indices stay as they are: their lines
// keep their order among the element lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace WavefrontOBJ {

// True for a line whose vertex indices the exchange has to look at: an "f",
// "fo", "l" or "p" statement (either case) with a '-' somewhere in it.
bool LeanHasRelativeIndices(std::string_view line);

// Writes line into out with every negative vertex index of its corners
// replaced by verticesBefore + 1 + index (the 1-based index it denotes when
// verticesBefore vertex lines come before it). Every other byte is copied.
// False, out unspecified, when a negative index reaches before the first
// vertex: such a corner names nothing, and no absolute index can stand for it.
// A corner whose index is not a number, or is -0, is copied as it stands, and
// so is everything from a word that starts with '#' (a trailing comment).
bool LeanAbsoluteIndicesLine(std::string_view line, std::size_t verticesBefore, std::string& out);

}  // namespace WavefrontOBJ
