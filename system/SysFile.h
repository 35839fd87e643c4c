// The file layer: whole files read, written and walked by position through
// opaque handles into a fixed table of 128 records, on plain POSIX files.
//
// Path texts take one of three forms:
//   "!" + one byte + POSIX path   (normally "!:/folder/name.ext"; the two bytes are dropped)
//   "file:" + POSIX path          (exact and case-sensitive; the five bytes are dropped)
//   POSIX path                    (used as it is)
// Only the "!:" form can create a new file, since creation needs the folder
// and name split out of the text (ExtructFileNameComponents).
//
// Positions, lengths and counts are 32-bit signed byte counts: no file handled
// here is longer than 2147483647 bytes. Errors are reported only through the
// results; nothing is shown or logged.
#pragma once

#include <cstdint>
#include <string>

#include "system/Export.h"

// The longest POSIX path a record holds, its terminator included: the
// system opens no longer one (ENAMETOOLONG).
inline constexpr int kFileRefPathBytes = 4096;

// The resolved file, as the platform names it: here the POSIX path itself
// (prefix removed, zero-terminated), checked for existence when it was
// resolved. Plain data, like every record of the table below: the table is
// one of the library's exported globals, which a second copy of the library
// in the same process shares, and which must therefore need no construction
// and no destruction of its own (docs/architecture.md, "The exported
// surface").
struct KVL_EXPORT FileRef {
  char path[kFileRefPathBytes] = {};
  bool valid = false;
};

// The older form of a file's description: the volume, the parent folder and
// the name (a Pascal string of at most 63 bytes). Here the volume is the low
// 16 bits of the device number, the parent the low 32 bits of the folder's
// inode number. Filled on demand; nothing in the library reads it.
struct KVL_EXPORT LegacyFileSpec {
  std::int16_t volume = 0;
  std::int32_t parentFolder = 0;
  unsigned char name[64] = {};
};

struct KVL_EXPORT FileSpec {
  FileRef fileRef;
  int accessRef = 0;        // the descriptor of the open file; 0 when closed
  bool isOpen = false;      // false: the record is free
  bool specCached = false;  // true once legacySpec is filled
  LegacyFileSpec legacySpec;

  // The address of legacySpec, filled on first use from fileRef.
  LegacyFileSpec* GetFSSpec();
};

inline constexpr int kFileSpecCount = 128;

// The records behind every handle; a handle is the address of one of them.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the host links to
KVL_EXPORT extern FileSpec _fileSpec[kFileSpecCount];
// Files opened by Sys_FileOpen and not closed yet.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the host links to
KVL_EXPORT extern std::int32_t _openFilesCount;
// 0 on every open; 1 once a Sys_FileWrite transferred fewer bytes than asked
// or a close failed.
KVL_EXPORT extern std::uint8_t gIncompleteSaveCount;

// The longest path text ExtructFileNameComponents accepts; `out` must hold
// this many bytes plus a terminator.
inline constexpr int kMaxComponentPath = 259;

// Resolves path (prefix stripped once more) into spec, or into the first free
// table record when spec is null; the record is not marked as taken. Returns
// the record, or null when no record is free, the text is empty or malformed,
// or resolution fails. A path that does not exist still gives the record when
// mustExist is false (its fileRef is then not valid). The last flag is unused.
KVL_EXPORT FileSpec* MakeFileSpec(const char* path, bool mustExist, FileSpec* spec, bool unused);

// Opens an existing regular file read-only (write false) or read-write, at
// position 0, never creating or truncating it. Null on failure, for folders,
// devices and pipes, and for files longer than 2147483647 bytes.
KVL_EXPORT void* Sys_FileOpen(const char* path, bool write);
// As Sys_FileOpen; when the file does not exist and write is true, creates it
// empty first (only from a "!:" path whose folder exists). fileType is unused.
KVL_EXPORT void* Sys_FileOpenOrCreate(const char* path, bool write, unsigned long fileType);

// The POSIX path a save through Sys_FileOpenOrCreate(path, true, ...) would
// write, found without creating anything: the existing regular file that
// opens for writing, or the file that the "!:" form would create in its
// folder. False (target empty) where that call would fail. For writers that
// put nothing at the target until the whole file is there. Library-internal.
bool Sys_FileWriteTarget(const char* path, std::string& target);

// Reads up to count bytes at the position; returns how many were read.
KVL_EXPORT int Sys_FileRead(void* file, void* buf, int count);
// As Sys_FileRead, then reverses the order of the bytes read (a big-endian
// field becomes native on a little-endian machine).
KVL_EXPORT int Sys_FileReadReverse(void* file, void* buf, int count);
// Writes count bytes; a short write sets gIncompleteSaveCount. Returns the
// number written.
KVL_EXPORT int Sys_FileWrite(void* file, const void* buf, int count);
// Writes the first count bytes of buf in reverse order; buf is reversed in
// place for the write and restored afterwards. Returns the number written.
KVL_EXPORT int Sys_FileWriteReverse(void* file, void* buf, int count);

// Moves to offset (from the start, or from the position when relative); a
// target beyond the end grows the file to it. Returns the new position, or -1
// (position unchanged) for a target before the start or beyond 2147483647.
KVL_EXPORT int Sys_FileSeek(void* file, int offset, bool relative);
// The current position; 0 for a handle that is not open.
KVL_EXPORT int Sys_FileGetPos(void* file);
// The file's length; 0 for a handle that is not open.
KVL_EXPORT int Sys_FileGetSize(void* file);
// Sets the file's length to the position (cuts or grows it); 0 on success.
KVL_EXPORT int Sys_SetEndOfFile(void* file);
// Closes the file, first setting its end at the position when truncate is
// true, and frees the record. A close the system reports as failed (data may
// not have reached the file) still releases the descriptor and the record,
// and sets gIncompleteSaveCount.
KVL_EXPORT void Sys_FileClose(void* file, bool truncate);

// True when the file can be opened that way (it is opened and closed again).
KVL_EXPORT bool Sys_FileAvialable(const char* path, bool write);
// Deletes the file: 0 when deleted or when it cannot be opened for reading
// (nothing to delete), -1 when resolving or deleting it fails.
KVL_EXPORT int Sys_FileDelete(const char* path);

// Splits path into its folder (with its final separator), name and extension
// (a dot and up to three alphanumeric characters), and writes the parts asked
// for into out, in that order, terminated; backslashes and colons in out become
// slashes (after a "!:" prefix). The name is split from the folder only when
// the second byte is ":". Returns true when every part asked for is non-empty.
// A null path, or one longer than kMaxComponentPath bytes, gives false with
// only a terminator in out. out holds the path's length + 1 bytes at least
// (kMaxComponentPath + 1 serves every path).
KVL_EXPORT bool ExtructFileNameComponents(const char* path, char* out, bool wantDir, bool wantName,
                                          bool wantExt);
