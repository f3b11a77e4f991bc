// The stand-in's registry: a key is a directory, a value a regular file in it. The root is
// $VELMORA_REGISTRY_ROOT, or /var/lib/velmora-registry when that is unset or empty.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/posix/descriptor_io.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/resource_errors.h"
#include "platform/text.h"

namespace velmora::platform {

namespace {

using posix::describeErrno;

constexpr const char* defaultRoot = "/var/lib/velmora-registry";
constexpr const char* localMachine = "HKEY_LOCAL_MACHINE";

std::string registryRoot() {
  const char* root = std::getenv("VELMORA_REGISTRY_ROOT");
  return (root != nullptr && *root != '\0') ? root : defaultRoot;
}

// One key or value name: a single directory entry, never "." or "..".
bool toComponent(std::u16string_view name, std::string& out) {
  out = utf16ToUtf8(name);
  return !out.empty() && out != "." && out != ".." &&
         out.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// HKEY_LOCAL_MACHINE\A\B as <root>/HKEY_LOCAL_MACHINE/A/B, or false for a path that does
// not name a key of the tree.
bool keyDirectory(std::u16string_view path, std::string& out, std::string* missingPart = nullptr) {
  out = registryRoot();
  out += '/';
  out += localMachine;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find(u'\\', begin), path.size());
    std::string component;
    if (!toComponent(path.substr(begin, end - begin), component)) {
      if (missingPart) *missingPart = utf16ToUtf8(path.substr(begin, end - begin));
      return false;
    }
    out += '/';
    out += component;
    begin = end + 1;
  }
  return true;
}

bool makeDirectories(const std::string& directory, std::string& error) {
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string prefix = directory.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      error = describeErrno("creating " + prefix);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

void RegistryKey::close() noexcept {
  if (handle_ != none) ::close(static_cast<int>(handle_));
  handle_ = none;
}

RegistryKey openLocalMachineKey(std::u16string_view path) {
  std::string directory;
  if (!keyDirectory(path, directory)) return {};
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return posix::isResourceShortage(errno) ? RegistryKey::unavailableNow() : RegistryKey();
  return RegistryKey(static_cast<std::uintptr_t>(fd));
}

RegistryValue readRegistryValue(const RegistryKey& key, std::u16string_view name) {
  RegistryValue value;
  std::string file;
  if (!key || !toComponent(name, file)) return value;
  // Finding the value and its size stands for the registry's size query: a value that is
  // not there, is no regular file, or is empty counts as missing.
  const int fd = openat(static_cast<int>(key.handle()), file.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (posix::isResourceShortage(errno)) value.state = RegistryValueState::unavailable;
    return value;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    ::close(fd);
    return value;
  }
  // Reading the data stands for the second query: it fails when the data cannot be read
  // whole, or is no longer of the size found.
  value.state = RegistryValueState::readFailed;
  // A value larger than any list is not read at all.
  if (static_cast<std::uintmax_t>(status.st_size) > maxContainerSize) {
    ::close(fd);
    return value;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  try {
    value.bytes.resize(size);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    value.state = RegistryValueState::unavailable;
    return value;
  }
  std::uint8_t extra = 0;
  errno = 0;
  const bool whole = posix::readWhole(fd, value.bytes.data(), size) == size &&
                     posix::readWhole(fd, &extra, 1) == 0;
  const int error = errno;
  ::close(fd);
  if (!whole) {
    value.bytes.clear();
    if (posix::isResourceShortage(error)) value.state = RegistryValueState::unavailable;
    return value;
  }
  value.state = RegistryValueState::present;
  return value;
}

bool writeLocalMachineValue(std::u16string_view path, std::u16string_view name,
                            std::span<const std::uint8_t> bytes, std::string& error) {
  std::string directory;
  std::string badPart;
  std::string file;
  if (!keyDirectory(path, directory, &badPart)) {
    error = "\"" + badPart + "\" cannot be part of a registry key path";
    return false;
  }
  if (!toComponent(name, file)) {
    error = "\"" + utf16ToUtf8(name) + "\" cannot name a registry value";
    return false;
  }
  if (!makeDirectories(directory, error)) return false;

  // Written aside and renamed into place, so that a reader sees the old value or the new
  // one, never a part.
  std::string temporary = directory + "/." + file + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = describeErrno("creating a file in " + directory);
    return false;
  }
  const std::string target = directory + "/" + file;
  bool ok = posix::writeWhole(fd, bytes.data(), bytes.size()) && fchmod(fd, 0644) == 0;
  if (!ok) error = describeErrno("writing " + temporary);
  if (close(fd) != 0 && ok) {
    ok = false;
    error = describeErrno("writing " + temporary);
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = describeErrno("renaming " + temporary + " to " + target);
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool removeLocalMachineValue(std::u16string_view path, std::u16string_view name,
                             std::string& error) {
  std::string directory;
  std::string file;
  if (!keyDirectory(path, directory) || !toComponent(name, file)) {
    error = "\"" + utf16ToUtf8(name) + "\" under \"" + utf16ToUtf8(path) +
            "\" cannot name a registry value";
    return false;
  }
  const std::string target = directory + "/" + file;
  if (unlink(target.c_str()) != 0 && errno != ENOENT) {
    error = describeErrno("removing " + target);
    return false;
  }
  return true;
}

}  // namespace velmora::platform
