#include "platform/posix/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace velmora::platform {

namespace {

std::size_t roundUp(std::size_t size) {
  return (size + largeBlockSize - 1) / largeBlockSize * largeBlockSize;
}

}  // namespace

void* allocateLarge(std::size_t size) {
  // Map one large page more than needed, then trim to a large-page boundary, so that the
  // system can back the whole block with large pages.
  const std::size_t wanted = roundUp(size);
  const std::size_t mapped = wanted + largeBlockSize;
  void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(region);
  const std::uintptr_t aligned = (start + largeBlockSize - 1) / largeBlockSize * largeBlockSize;
  if (aligned > start) munmap(region, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end > aligned + wanted) munmap(reinterpret_cast<void*>(aligned + wanted), end - aligned - wanted);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), wanted, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void freeLarge(void* block, std::size_t size) {
  if (block) munmap(block, roundUp(size));
}

void discardLarge(void* start, std::size_t size) noexcept {
  // A private anonymous mapping's pages are freed at once, whole large pages among them.
  // Made inaccessible too, as on Windows, where decommitted pages fault: a read of them
  // would otherwise find zeros and pass unseen.
  if (size == 0) return;
  madvise(start, size, MADV_DONTNEED);
  mprotect(start, size, PROT_NONE);
}

namespace posix {

void* mapBlock(std::size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmapBlock(void* block, std::size_t size) { munmap(block, size); }

}  // namespace posix

}  // namespace velmora::platform
