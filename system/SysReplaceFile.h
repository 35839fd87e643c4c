// Safe replacement of a file's contents.
//
// The new contents go to a temporary file in the target's own folder; only
// when every byte was written and the file closed without error is it renamed
// over the target, so the target is either the old file, byte for byte, or the
// complete new one. On any failure the temporary is removed and the caller gets
// false; an existing target is never opened for writing.
//
// Where the file system allows, the temporary has no name while it is written
// (O_TMPFILE): a process killed in the middle leaves nothing behind. It gets a
// name only at the commit, just before the rename. Elsewhere it is a named
// file from the start. A named temporary is ".<name>.kvl<k>.tmp" beside its
// target; one left by a writer killed before its rename is removed by the
// next replacement of the same target (system/SysReplaceTemporaries.h). A file-size limit makes the write
// fail with false instead of ending the process (SIGXFSZ is held off on the writing thread while it writes).
// A symbolic link is followed to the file it leads to, which is replaced (or created, for a dangling link);
// the link stays as it was.
//
// Use:
//   SysReplaceFile out;
//   if (!Sys_ReplaceOpen(out, path)) return false;
//   Sys_ReplaceWrite(out, bytes, count);   // as often as needed
//   return Sys_ReplaceCommit(out);         // false if any step failed
//
// A write failure is remembered: later writes do nothing and the commit fails,
// so callers may check only the commit. Destroying a record that was opened but
// not committed abandons it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/Export.h"

inline constexpr std::size_t kSysReplaceMaxRoom = std::size_t{64} * 1024;

struct SysReplaceFile {
  SysReplaceFile() = default;
  SysReplaceFile(const SysReplaceFile&) = delete;
  SysReplaceFile& operator=(const SysReplaceFile&) = delete;
  ~SysReplaceFile();

  std::string target;      // path the contents end up at (a link is followed)
  std::string temporary;   // the temporary in the same folder; empty when none
                           // or while it has no name
  int descriptor = -1;     // of the temporary while open
  char* buffer = nullptr;  // MY_MEM_MALLOC block of `capacity` bytes
  std::size_t capacity = 0;
  std::size_t flushAt = 0;          // the buffer goes to the system once it holds this much
  std::size_t used = 0;             // bytes in `buffer` not yet handed to the system
  std::uint64_t handed = 0;         // bytes handed to the system
  std::uint64_t writebackFrom = 0;  // first byte whose writeback was not started
  bool failed = false;              // a write failed; the commit will fail
  bool unnamed = false;             // the temporary is an O_TMPFILE without a name yet
  bool writeback = false;           // writeback is started as the file grows (a file is replaced)
};

// Prepares a replacement of path: creates the temporary and the buffer.
// False (nothing created) when the folder does not exist or cannot take a new
// file, when path names anything but a regular file (a folder, a device, a
// pipe), or when an existing file at path is not writable by this process.
bool Sys_ReplaceOpen(SysReplaceFile& file, const char* path);

// Appends count bytes. False once any write has failed.
bool Sys_ReplaceWrite(SysReplaceFile& file, const void* bytes, std::size_t count);

// Room for at least count bytes at the end of the buffer (count at most
// kSysReplaceMaxRoom), flushing the buffer first when it is too full; null after
// a failure. The caller fills some of it and reports how much with
// Sys_ReplaceAdvance. For formatting straight into the buffer; both are inline
// since writers call them once per line.
char* Sys_ReplaceRoomSlow(SysReplaceFile& file, std::size_t count);
void Sys_ReplaceFlushFull(SysReplaceFile& file);

inline char* Sys_ReplaceRoom(SysReplaceFile& file, std::size_t count) {
  if (!file.failed && file.buffer != nullptr && count <= kSysReplaceMaxRoom &&
      file.used + count <= file.capacity) {
    return file.buffer + file.used;
  }
  return Sys_ReplaceRoomSlow(file, count);
}

inline void Sys_ReplaceAdvance(SysReplaceFile& file, std::size_t count) {
  file.used += count;
  if (file.used >= file.flushAt) Sys_ReplaceFlushFull(file);
}

// Flushes, closes and renames the temporary over the target. True only when
// every step since Sys_ReplaceOpen succeeded; on false the target is unchanged
// and the temporary is gone. The record is released either way.
bool Sys_ReplaceCommit(SysReplaceFile& file);

// Drops the temporary and releases the record; the target is unchanged.
void Sys_ReplaceAbandon(SysReplaceFile& file);

// The whole job for a block already in memory.
KVL_EXPORT bool Sys_ReplaceFileWithBytes(const char* path, const void* bytes, std::size_t count);

// Test seam. While armed, the failWrite-th system write (counted from the
// arming, 1-based) fails as if the disk were full, and with failClose every
// close of a temporary reports an error. bufferSize, when not 0, replaces the
// default flush size so that small outputs take many system writes.
// noUnnamed makes every temporary a named one, as on a file system without
// O_TMPFILE; failLink makes naming an unnamed temporary fail, as without
// /proc and without the privilege to link a descriptor.
struct SysReplaceTestSeam {
  long failWrite = 0;
  bool failClose = false;
  std::size_t bufferSize = 0;
  long writesSeen = 0;  // system writes since arming
  bool noUnnamed = false;
  bool failLink = false;
  // Called before every system write with its number, on the writing thread:
  // a test stops a writer there to kill it in the middle of a file.
  void (*beforeWrite)(long write) = nullptr;
  // Called once the temporary has its name and is closed, just before the
  // rename: a test kills the writer there, at the worst moment, or starts
  // another replacement of the same target.
  void (*beforeRename)() = nullptr;
};
void Sys_ReplaceArmTestSeam(const SysReplaceTestSeam& seam);
void Sys_ReplaceDisarmTestSeam();
// System writes counted since the seam was armed.
long Sys_ReplaceTestSeamWrites();
