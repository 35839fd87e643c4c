// Line-by-line rewriting of OBJ files without building a model: rescaling the
// vertex positions of a file, and carrying the vertex positions of one file
// into another with the same vertex count. Every line other than a vertex
// position line ("v" and a space at the very start) passes through as text.
//
// Lines are split at line feeds only; a carriage return before the line feed
// stays part of the line. Every line is written back with one line feed.
// Files are replaced only as a whole: a call that returns false leaves every
// file as it was.
#pragma once

#include <string>
#include <vector>

// The rescaled file between LeanReadOBJ and LeanWriteOBJ.
extern std::vector<std::string> inOBJ;

// Reads path into inOBJ behind a comment line, rewriting each vertex position
// line with its three numbers multiplied by scale when scale > 0 (unscaled but
// rounded otherwise). False, with inOBJ empty, when path is not a readable file.
bool LeanReadOBJ(const char* path, float scale);

// Writes inOBJ to path and empties it. False when inOBJ is empty or path
// cannot be written; inOBJ then keeps its lines.
bool LeanWriteOBJ(const char* path);

// Rewrites destination as a comment line, the vertex position lines of source
// as they stand, and the destination's lines other than vertex position and
// comment lines, in their order. False, destination untouched, when a file
// cannot be read, either has no vertex position lines, their counts differ,
// the destination has no other lines, or the destination cannot be written.
bool LeanSwapVerts(const char* source, const char* destination);
