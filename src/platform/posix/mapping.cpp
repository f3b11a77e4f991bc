// The stand-in's containers: a regular file, and a section as the POSIX shared-memory object
// "/<name>". Paths and names arrive as UTF-16 and are used as UTF-8. Both are read with
// read() into memory of the module's own, so that nothing another process does to the
// container afterwards (or meanwhile: shrinking it) can reach the reader.
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/large_memory.h"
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

std::uint8_t* allocateBlock(std::size_t size) {
  return static_cast<std::uint8_t*>(size >= largeBlockSize ? allocateLarge(size)
                                                           : std::malloc(size));
}

void freeBlock(const std::uint8_t* block, std::size_t size) {
  auto* writable = const_cast<std::uint8_t*>(block);
  if (size >= largeBlockSize) {
    freeLarge(writable, size);
  } else {
    std::free(writable);
  }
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
  const std::size_t done = posix::readWhole(fd, block, capacity);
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
  int fd = -1;
  {
    // Made and remembered with the signals held: a signal handler removes what it remembers.
    const posix::TerminationSignalsHeld held;
    // O_EXCL: a name that another process took (another user, say) is never written into.
    fd = shm_open(native.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) posix::rememberMadeSection(native);
  }
  if (fd < 0) {
    error = errno == EEXIST
                ? "the shared-memory section " + native +
                      " exists already (another process holds the name); choose another number"
                : describeErrno("creating the shared-memory object " + native);
    return {};
  }
  // The handle is the descriptor: it keeps the lock until remove().
  OwnedSection section(std::u16string(name), static_cast<std::uintptr_t>(fd));
  // Locked, then sealed: a sealed section that no one holds locked has lost its maker
  // (section_lifetime.h). flock waits only while a sweep looks at the section.
  if (flock(fd, LOCK_EX) != 0 || fchmod(fd, posix::sealedSectionMode) != 0) {
    error = describeErrno("locking the shared-memory object " + native);
    return {};  // `section` removes the object on its way out
  }
  void* data = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
      (data = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) ==
          MAP_FAILED) {
    error = describeErrno("filling the shared-memory object " + native);
    return {};
  }
  std::memcpy(data, bytes.data(), bytes.size());
  munmap(data, bytes.size());
  return section;
}

}  // namespace velmora::platform
