// How much more memory the process may take before a limit that something other than the
// machine sets: on POSIX the soft limits of its address space and data (`ulimit -v`,
// `ulimit -d`) less what it has mapped, on Windows the per-process memory limit of a job it
// runs in less what it has committed. None when nothing limits it below the machine.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora::platform {

std::optional<std::uint64_t> memoryHeadroom();

// Whether such a limit is set at all (cheap: no look at what is mapped).
bool memoryIsLimited();

}  // namespace velmora::platform
