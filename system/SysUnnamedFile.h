// Files without a name while they are written (Linux O_TMPFILE).
#pragma once

#include <string>

// Opens a new, unnamed file for reading and writing in folder ("" for the
// current one); -1 with errno when the file system or the kernel cannot.
int Sys_OpenUnnamedFile(const std::string& folder);

// Gives the unnamed file open as fd the name path, which must not exist;
// false with errno when it cannot be linked (EEXIST when path exists).
bool Sys_NameUnnamedFile(int fd, const std::string& path);
