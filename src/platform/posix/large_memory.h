// The stand-in's own memory service besides large_memory.h: blocks mapped one by one.
#pragma once

#include <cstddef>

#include "platform/large_memory.h"

namespace velmora::platform::posix {

// A block of its own mapping, which goes back to the system the moment it is unmapped and
// whose untouched end is never resident; null when the system has no memory to give.
void* mapBlock(std::size_t size);
void unmapBlock(void* block, std::size_t size);

}  // namespace velmora::platform::posix
