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

void discardLarge(void* start, std::size_t size) noexcept {
  // Decommitted pages leave the working set and the commit charge; the release of the whole
  // block later takes them along with the rest.
  if (size > 0) VirtualFree(start, size, MEM_DECOMMIT);
}

}  // namespace velmora::platform
