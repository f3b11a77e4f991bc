// This process's program and the programs of the processes above it. Win32 walks the
// system's process snapshot by parent id; the POSIX stand-in reads /proc.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {

// The full path of this process's program; empty when the system does not say.
std::filesystem::path executablePath();

// The file names (no folder, UTF-8) of the programs of this process's parent, its
// parent's parent and so on, at most `most` of them, nearest first. The walk stops at the
// first process that cannot be found or named, and before the system's first process (on
// POSIX, pid 1, which adopts a process whose parent has gone).
std::vector<std::string> ancestorProgramNames(std::size_t most);

}  // namespace velmora::platform
