#include "platform/large_memory.h"

#include <windows.h>

namespace velmora::platform {

// Large pages need a privilege that an ordinary desktop process lacks; committed memory
// straight from the system still spares the heap a block of this size.
void* allocateLarge(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void freeLarge(void* block, std::size_t) {
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace velmora::platform
