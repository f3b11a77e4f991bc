// The largest container (task-list file, section or registry value) that the window reads.
// The largest list a sender makes holds one 52,428,800-byte "RECVDATA" entry and the other
// entries of its tasks; 64 MiB leaves room for those. A larger container is refused from its
// size alone, before any of it is read, so its claim costs neither time nor memory.
#pragma once

#include <cstddef>

namespace velmora::platform {

inline constexpr std::size_t maxContainerSize = 64u * 1024 * 1024;

}  // namespace velmora::platform
