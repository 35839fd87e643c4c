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

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "system/Export.h"

// Lines of text held as one block, each line followed by its line feed, so a
// file of millions of lines costs one allocation and one write instead of a
// string per line. Lines never hold a line feed themselves.
//
// Plain data without a destructor: its one object, inOBJ, is an exported
// global, which a second copy of the library in the same process shares and
// would otherwise destroy twice. The block is given back by clear() (and by
// the system when the process ends).
struct KVL_EXPORT LeanLines {
  LeanLines() = default;
  LeanLines(const LeanLines&) = delete;
  LeanLines& operator=(const LeanLines&) = delete;

  bool empty() const { return used == 0; }
  // Every line with its line feed.
  std::string_view text() const { return {bytes, used}; }
  // The number of lines (counted: meant for inspection, not for loops).
  std::size_t size() const;
  // Copies of the lines without their line feeds.
  std::vector<std::string> lines() const;
  // Drops the lines and gives the memory back.
  void clear();

  char* bytes = nullptr;  // std::malloc block of capacity bytes
  std::size_t used = 0;
  std::size_t capacity = 0;
};

// The rescaled file between LeanReadOBJ and LeanWriteOBJ.
KVL_EXPORT extern LeanLines inOBJ;

// Reads path into inOBJ behind a comment line, rewriting each vertex position
// line with its three numbers multiplied by scale when scale > 0 (unscaled but
// rounded otherwise). False, with inOBJ empty, when path is not a readable file.
KVL_EXPORT bool LeanReadOBJ(const char* path, float scale);

// Writes inOBJ to path and empties it. False when inOBJ is empty or path
// cannot be written; inOBJ then keeps its lines.
KVL_EXPORT bool LeanWriteOBJ(const char* path);

// Rewrites destination as a comment line, the vertex position lines of source
// as they stand, and the destination's lines other than vertex position and
// comment lines, in their order. A relative (negative) vertex index of the
// destination's f, fo, l and p lines is written as the absolute index it
// stood for, so every element names the same vertices as before. False,
// destination untouched, when a file cannot be read, either has no vertex
// position lines, their counts differ, the destination has no other lines, a
// relative index reaches before the destination's first vertex, or the
// destination cannot be written.
KVL_EXPORT bool LeanSwapVerts(const char* source, const char* destination);
