// The stand-in's mappings: a regular file through open and mmap, and a section as the
// POSIX shared-memory object "/<name>". Paths and names arrive as UTF-16 and are used as
// UTF-8. The descriptor is closed as soon as the view exists; the view alone keeps the
// bytes readable.
#include "platform/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace velmora::platform {

namespace {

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

// Maps what `fd` refers to when it is a non-empty regular file, and closes `fd`.
MappedBytes mapDescriptor(int fd, int flags) {
  MappedBytes view;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<std::uintmax_t>(status.st_size) <= std::numeric_limits<std::size_t>::max()) {
    const auto size = static_cast<std::size_t>(status.st_size);
    void* data = mmap(nullptr, size, PROT_READ, flags, fd, 0);
    if (data != MAP_FAILED) view = MappedBytes(static_cast<const std::uint8_t*>(data), size, 0, 0);
  }
  close(fd);
  return view;
}

std::string describeErrno(std::string_view what) {
  std::string message(what);
  message += ": ";
  message += std::strerror(errno);
  return message;
}

}  // namespace

void MappedBytes::release() noexcept {
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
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
  if (fd < 0) return {};
  return mapDescriptor(fd, MAP_PRIVATE);
}

MappedBytes mapSection(std::u16string_view name) {
  std::string native;
  if (!toSectionName(name, native)) return {};
  const int fd = shm_open(native.c_str(), O_RDONLY, 0);
  if (fd < 0) return {};
  return mapDescriptor(fd, MAP_SHARED);
}

void OwnedSection::remove() noexcept {
  if (!created_) return;
  created_ = false;
  std::string native;
  if (toSectionName(name_, native)) shm_unlink(native.c_str());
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
  const int fd = shm_open(native.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = describeErrno("creating the shared-memory object " + native);
    return {};
  }
  OwnedSection section(std::u16string(name), 0);
  void* data = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
      (data = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) ==
          MAP_FAILED) {
    error = describeErrno("filling the shared-memory object " + native);
    close(fd);
    return {};  // `section` removes the object on its way out
  }
  std::memcpy(data, bytes.data(), bytes.size());
  munmap(data, bytes.size());
  close(fd);
  return section;
}

}  // namespace velmora::platform
