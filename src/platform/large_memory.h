// Memory for large blocks (received data of handed-over connections, up to 50 MiB), taken
// straight from the system in large pages where it offers them: a fresh block is mostly
// page faults, and large pages make far fewer of them.
#pragma once

#include <cstddef>

namespace velmora::platform {

// Blocks from this size on come from here; smaller ones from the ordinary heap.
inline constexpr std::size_t largeBlockSize = 2u * 1024 * 1024;

// Null when the system has no memory to give.
void* allocateLarge(std::size_t size);
void freeLarge(void* block, std::size_t size);

}  // namespace velmora::platform
