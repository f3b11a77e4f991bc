// The stand-in's containers: a regular file, and a section as the POSIX shared-memory object
// "/<name>". Paths and names arrive as UTF-16 and are used as UTF-8. Both are read with
// read() (a large one in parts at once) into memory of the module's own, so that nothing
// another process does to the container afterwards (or meanwhile: shrinking it) can reach
// the reader.
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/large_memory.h"
#include "platform/memory_headroom.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/made_sections.h"
#include "platform/posix/resource_errors.h"
#include "platform/text.h"

namespace velmora::platform {

namespace {

using posix::describeErrno;

// Empty, and unavailable when the call that failed set an errno of a resource shortage.
MappedBytes failedRead(int error) {
  return posix::isResourceShortage(error) ? MappedBytes::unavailableNow() : MappedBytes();
}

// A path or name with a NUL inside cannot be passed on whole; it names nothing.
bool toNative(std::u16string_view text, std::string& out) {
  out = utf16ToUtf8(text);
  return out.find('\0') == std::string::npos;
}

bool toSectionName(std::u16string_view name, std::string& out) {
  if (!toNative(name, out)) return false;
  out.insert(out.begin(), '/');
  return true;
}

// A large container is read in parts at once, on up to four CPUs; not in a process whose
// memory is limited, where every thread's stack is address space it may not have.
unsigned readingParts(std::size_t size) {
  constexpr std::size_t partedFrom = std::size_t{16} << 20;
  if (size < partedFrom || memoryIsLimited()) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// Reads what `fd` refers to when it is a non-empty regular file of at most maxContainerSize
// bytes, and closes `fd`. A file that shrinks meanwhile gives what was there; one that grows
// gives the size it had.
MappedBytes readDescriptor(int fd, bool section) {
  MappedBytes bytes;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return failedRead(error);
  }
  if (!S_ISREG(status.st_mode) || status.st_size <= 0 ||
      static_cast<std::uintmax_t>(status.st_size) > maxContainerSize ||
      (section && !posix::isSenderSection(status))) {
    close(fd);
    return bytes;
  }
  const auto capacity = static_cast<std::size_t>(status.st_size);
  std::uint8_t* block = allocateBlock(capacity);
  if (block == nullptr) {
    close(fd);
    return MappedBytes::unavailableNow();
  }
  errno = 0;
  const std::size_t done = posix::readWholeInParts(fd, block, capacity, readingParts(capacity));
  const int error = errno;
  close(fd);
  if (done == 0) {
    freeBlock(block, capacity);
    return failedRead(error);
  }
  return MappedBytes(block, done, capacity, 0);
}

}  // namespace

void MappedBytes::release() noexcept {
  if (data_ != nullptr) freeBlock(data_, mapping_);
  data_ = nullptr;
  size_ = 0;
  mapping_ = 0;
  discarded_ = 0;
}

void MappedBytes::discardBefore(std::size_t offset) noexcept {
  if (mayDiscard()) discardCopyBefore(offset);
}

bool MappedBytes::mayDiscard() const noexcept {
  // A copy's allocated size is in mapping_; from largeBlockSize on it came from allocateLarge.
  return data_ != nullptr && mapping_ >= largeBlockSize && size_ >= discardFromBytes;
}

bool pathExists(std::u16string_view path) {
  std::string native;
  if (!toNative(path, native) || native.empty()) return false;
  struct stat status {};
  return stat(native.c_str(), &status) == 0;
}

MappedBytes mapFile(std::u16string_view path) {
  std::string native;
  if (!toNative(path, native) || native.empty()) return {};
  // O_NONBLOCK: a FIFO or device put in a file's place must not hold up the window thread;
  // anything but a regular file is refused after the open.
  const int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failedRead(errno);
  return readDescriptor(fd, false);
}

MappedBytes mapSection(std::u16string_view name) {
  std::string native;
  if (!toSectionName(name, native)) return {};
  // Anyone may plant a FIFO under a section's name; O_NONBLOCK opens it without a writer,
  // and the checks after the open refuse it.
  const int fd = shm_open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return failedRead(errno);
  return readDescriptor(fd, true);
}

void OwnedSection::remove() noexcept {
  if (!created_) return;
  created_ = false;
  std::string native;
  const posix::TerminationSignalsHeld held;
  if (toSectionName(name_, native)) shm_unlink(native.c_str());
  // The handle is the descriptor that holds the section's lock (section_lifetime.h): it is
  // let go only once the name is gone, so a sweep never takes a live section for a dead one.
  posix::forgetMadeSection(native);
  close(static_cast<int>(handle_));
}

namespace {

// Fills the empty object `fd` with `bytes`: written, which sizes it too (a mapping would
// cost three system calls and a page fault more).
bool fill(int fd, std::span<const std::uint8_t> bytes) {
  return posix::writeWhole(fd, bytes.data(), bytes.size());
}

// Locked, then sealed: a sealed section that no one holds locked has lost its maker
// (section_lifetime.h).
bool lockAndSeal(int fd) {
  return flock(fd, LOCK_EX) == 0 && fchmod(fd, posix::sealedSectionMode) == 0;
}

std::string takenNameError(const std::string& native) {
  return "the shared-memory section " + native +
         " exists already (another process holds the name); choose another number";
}

// The section made whole before it has a name: an unnamed object in the section folder,
// locked, sealed and filled, then linked under its name. A maker killed at any point
// leaves nothing, or a sealed section that no one holds, which the sweep removes; and the
// window never finds a section half written. -1 with `fallBack` set where the system has
// no unnamed objects there (or no /proc to link one through).
int createNamedWhole(const std::string& native, std::span<const std::uint8_t> bytes,
                     std::string& error, bool& fallBack) {
  fallBack = false;
  const int fd = open(posix::sectionFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    fallBack = errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOENT;
    if (!fallBack) error = describeErrno("creating the shared-memory object " + native);
    return -1;
  }
  if (!lockAndSeal(fd) || !fill(fd, bytes)) {
    error = describeErrno("filling the shared-memory object " + native);
    close(fd);
    return -1;
  }
  const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
  const std::string named = std::string(posix::sectionFolder) + native;
  int linked = -1;
  {
    // Named and remembered with the signals held: a signal handler removes what it remembers.
    const posix::TerminationSignalsHeld held;
    // A name that another process took (another user, say) is never replaced: EEXIST.
    linked = linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW);
    if (linked == 0) posix::rememberMadeSection(native);
  }
  if (linked != 0) {
    fallBack = errno == ENOENT;
    if (!fallBack) {
      error = errno == EEXIST ? takenNameError(native)
                              : describeErrno("naming the shared-memory object " + native);
    }
    close(fd);
    return -1;
  }
  return fd;
}

// Where no unnamed object can be made: the name first, then the lock and the seal, a few
// system calls later (which the sweep's grace for unsealed sections covers).
int createNamedFirst(const std::string& native, std::span<const std::uint8_t> bytes,
                     std::string& error) {
  int fd = -1;
  {
    const posix::TerminationSignalsHeld held;
    // O_EXCL: a name that another process took (another user, say) is never written into.
    fd = shm_open(native.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) posix::rememberMadeSection(native);
  }
  if (fd < 0) {
    error = errno == EEXIST ? takenNameError(native)
                            : describeErrno("creating the shared-memory object " + native);
    return -1;
  }
  if (!lockAndSeal(fd) || !fill(fd, bytes)) {
    error = describeErrno("filling the shared-memory object " + native);
    const posix::TerminationSignalsHeld held;
    shm_unlink(native.c_str());
    posix::forgetMadeSection(native);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

OwnedSection createSection(std::u16string_view name, std::span<const std::uint8_t> bytes,
                           std::string& error) {
  std::string native;
  if (!toSectionName(name, native) || native.size() == 1 ||
      native.find('/', 1) != std::string::npos) {
    error = "\"" + utf16ToUtf8(name) + "\" cannot name a shared-memory section";
    return {};
  }
  if (bytes.empty()) {
    error = "a shared-memory section cannot be empty";
    return {};
  }
  bool fallBack = false;
  int fd = createNamedWhole(native, bytes, error, fallBack);
  if (fd < 0 && fallBack) fd = createNamedFirst(native, bytes, error);
  if (fd < 0) return {};
  // The handle is the descriptor: it keeps the lock until remove().
  return OwnedSection(std::u16string(name), static_cast<std::uintptr_t>(fd));
}

}  // namespace velmora::platform
