// read, pread and write retried while a signal interrupts them before any
// byte moves, so that a handler installed by the host (without SA_RESTART)
// never turns into a failed read or a short file. A result of -1 is then a
// real failure, with errno saying which.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

ssize_t SysRead(int fd, void* into, std::size_t count);
ssize_t SysReadAt(int fd, void* into, std::size_t count, std::uint64_t offset);
ssize_t SysWrite(int fd, const void* from, std::size_t count);

// All count bytes from offset on, in as many preads as it takes; false on a
// failure or when the file ends first.
bool SysReadAllAt(int fd, void* into, std::size_t count, std::uint64_t offset);
