// Memory for large blocks (received data of handed-over connections, up to 50 MiB), taken
// straight from the system in large pages where it offers them: a fresh block is mostly
// page faults, and large pages make far fewer of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace velmora::platform {

// Blocks from this size on come from here; smaller ones from the ordinary heap.
inline constexpr std::size_t largeBlockSize = 2u * 1024 * 1024;

// Null when the system has no memory to give.
void* allocateLarge(std::size_t size);
void freeLarge(void* block, std::size_t size);
// Gives the memory of `size` bytes from `start` on back to the system, in a block from
// allocateLarge whose part it is; both are whole multiples of largeBlockSize from the
// block's start. The block keeps its place and size for freeLarge, but those bytes must not
// be read or written again.
void discardLarge(void* start, std::size_t size) noexcept;

// A block of any size, for a container's bytes: from allocateLarge from largeBlockSize on,
// from the heap below it. Null when there is no memory; freed with its size.
inline std::uint8_t* allocateBlock(std::size_t size) {
  return static_cast<std::uint8_t*>(size >= largeBlockSize ? allocateLarge(size)
                                                           : std::malloc(size));
}
inline void freeBlock(const std::uint8_t* block, std::size_t size) {
  auto* writable = const_cast<std::uint8_t*>(block);
  if (size >= largeBlockSize) {
    freeLarge(writable, size);
  } else {
    std::free(writable);
  }
}

// An allocator that takes blocks of `threshold` bytes and more from `take` and gives them
// back through `give`; smaller ones come from the ordinary heap.
template <typename T, std::size_t threshold, void* (*take)(std::size_t),
          void (*give)(void*, std::size_t)>
struct BlockAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = BlockAllocator<U, threshold, take, give>;
  };
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U, threshold, take, give>&) {}

  T* allocate(std::size_t count) {
    const std::size_t size = count * sizeof(T);
    if (size < threshold) return static_cast<T*>(::operator new(size));
    void* block = take(size);
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t size = count * sizeof(T);
    if (size < threshold) {
      ::operator delete(block);
    } else {
      give(block, size);
    }
  }
  template <typename U>
  bool operator==(const BlockAllocator<U, threshold, take, give>&) const {
    return true;
  }
};

}  // namespace velmora::platform
