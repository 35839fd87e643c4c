// Opening a file only when it is a regular one. Folders, FIFOs, sockets and
// devices are refused: their contents are not a file's data, a device such as
// /dev/zero never ends, and opening a FIFO without a writer would block the
// caller (the open itself is made without waiting, before the type check).
#pragma once

#include <cstdint>

// Opens the existing file at path for reading (write false) or for reading
// and writing, never creating or truncating it. Returns the descriptor,
// close-on-exec and blocking again, or -1 when path is null, names no regular
// file or cannot be opened. size, when given, receives the file's size at the
// open.
int SysOpenRegularFile(const char* path, bool write, std::uint64_t* size = nullptr);
