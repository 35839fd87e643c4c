// The second half of the mirror recipe. Negating x turns a model inside out:
// every face's corners now run the other way round its normal, and every
// stored normal points to the old side. Reversing each face's corners (all
// of a corner's indices move together) and negating the x of every "vn" line
// makes the written file the mirror image, with the signed volume and the
// agreement of normals and winding the input had.
#pragma once

#include <string>
#include <string_view>

// Appends to out one line of an OBJ file, without its line feed, as the
// mirror writes it: an "f" line with its corners in reverse order, a "vn"
// line with its first number's sign turned over (the printed digits stay
// exactly as they were), every other line as it stands. Blanks between corners become one space;
// blanks at the end of the line stay.
void MirrorWindingLine(std::string_view line, std::string& out);

// Rewrites the OBJ file at from into to with MirrorWindingLine applied to
// every line; to is written whole or not at all. False with error set when
// from cannot be read or to cannot be written.
bool WriteMirrorWinding(const std::string& from, const std::string& to, std::string& error);
