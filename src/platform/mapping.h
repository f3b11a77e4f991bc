// Read-only views of bytes that another process left for us: a file, or a named
// shared-memory section. Win32 maps a file with its file-mapping calls, and copies a
// section out of its view into memory of the module's own, which no other process can
// change while it is in use. The POSIX stand-in reads a regular file, or the shared-memory
// object named "/" followed by the section's name, into memory of its own with read(): a
// container that another process shrinks while it is read then gives fewer bytes (a cut
// list), where a mapping would raise SIGBUS. A section's bytes are thus the module's own
// everywhere, and may be kept after the hand-off.
// Containers over maxContainerSize are refused before anything is read. Also the writer's
// side of a section, for senders and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/container_limit.h"
#include "platform/large_memory.h"

namespace velmora::platform {

// A mapped view (a Win32 file) or a copy (a Win32 section, and POSIX), released with its
// handles when the object goes.
// An empty view stands for "nothing could be read"; unavailable() tells whether that was
// for want of a resource (descriptors, memory) or a transient failure, which the caller
// refuses for the sender to try again, rather than for a container that is not there.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(MappedBytes&& other) noexcept { swap(other); }
  MappedBytes& operator=(MappedBytes&& other) noexcept {
    MappedBytes(std::move(other)).swap(*this);
    return *this;
  }
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  ~MappedBytes() { release(); }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  bool unavailable() const { return unavailable_; }
  // Gives the memory of the bytes before `offset` back to the system, in whole large
  // blocks, where mayDiscard(); otherwise the bytes stay as they are. Whatever was given
  // back must not be read again.
  void discardBefore(std::size_t offset) noexcept;
  // Whether discardBefore would give anything back: a copy of the module's own from
  // allocateLarge (not a view) of discardFromBytes or more.
  bool mayDiscard() const noexcept;
  // Below this a copy is kept whole until it goes: what it could give back in parts is not
  // worth the calls (each stops every thread of the process for a flush).
  static constexpr std::size_t discardFromBytes = 8 * largeBlockSize;

  // For the platform files only: nothing read, for want of a resource.
  static MappedBytes unavailableNow() {
    MappedBytes bytes;
    bytes.unavailable_ = true;
    return bytes;
  }

  // For the platform files only: take over a view and its handles, or a copy (on POSIX
  // with its allocated size in `mapping`; on Win32 with no handles).
  MappedBytes(const std::uint8_t* data, std::size_t size, std::uintptr_t mapping,
              std::uintptr_t file)
      : data_(data), size_(size), mapping_(mapping), file_(file) {}

 private:
  void swap(MappedBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapping_, other.mapping_);
    std::swap(file_, other.file_);
    std::swap(unavailable_, other.unavailable_);
    std::swap(discarded_, other.discarded_);
  }
  void release() noexcept;
  // For discardBefore, once it knows the bytes are such a copy.
  void discardCopyBefore(std::size_t offset) noexcept {
    const std::size_t end = (offset < size_ ? offset : size_) / largeBlockSize * largeBlockSize;
    if (end <= discarded_) return;
    discardLarge(const_cast<std::uint8_t*>(data_) + discarded_, end - discarded_);
    discarded_ = end;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uintptr_t mapping_ = 0;
  std::uintptr_t file_ = 0;
  bool unavailable_ = false;
  std::size_t discarded_ = 0;  // the bytes from the start on that were given back
};

// Whether a file or directory exists at the path.
bool pathExists(std::u16string_view path);

// The whole file, read-only. Empty when it cannot be opened or read, for an empty file,
// and for one over maxContainerSize; unavailable when that was for want of a resource. On POSIX only a regular file is read, and a FIFO or
// device in its place does not block the caller.
MappedBytes mapFile(std::u16string_view path);

// The whole named section, read-only; its size is the size it was created with (Win32
// falls back to the view's region, in whole pages, where the system does not say). Empty
// when there is no such section, and for one over maxContainerSize; unavailable when it
// could not be opened or read for want of a resource. On POSIX only a regular
// shared-memory object of this user that no one else may write is read, never blocking.
MappedBytes mapSection(std::u16string_view name);

// The writer's side: a named section holding a copy of some bytes. It can be mapped by
// name until remove() is called or the object goes. On POSIX it holds the section locked
// and sealed until then (section_lifetime.h), so that the window's sweep knows it lives.
class OwnedSection {
 public:
  OwnedSection() = default;
  OwnedSection(OwnedSection&& other) noexcept { swap(other); }
  OwnedSection& operator=(OwnedSection&& other) noexcept {
    OwnedSection(std::move(other)).swap(*this);
    return *this;
  }
  OwnedSection(const OwnedSection&) = delete;
  OwnedSection& operator=(const OwnedSection&) = delete;
  ~OwnedSection() { remove(); }

  explicit operator bool() const { return created_; }
  void remove() noexcept;

  // For the platform files only.
  OwnedSection(std::u16string name, std::uintptr_t handle)
      : name_(std::move(name)), handle_(handle), created_(true) {}

 private:
  void swap(OwnedSection& other) noexcept {
    name_.swap(other.name_);
    std::swap(handle_, other.handle_);
    std::swap(created_, other.created_);
  }

  std::u16string name_;
  std::uintptr_t handle_ = 0;
  bool created_ = false;
};

// Creates the section `name` holding `bytes` (which must not be empty), readable (and, on
// Windows, writable) by this user only; on POSIX only its maker writes it, through the
// descriptor it made it with. A name that is taken already is never reused. On failure the
// result is empty and `error` says why. On POSIX a signal that removeSectionsOnSignals
// handles removes it too.
OwnedSection createSection(std::u16string_view name, std::span<const std::uint8_t> bytes,
                           std::string& error);

}  // namespace velmora::platform
