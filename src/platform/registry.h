// Values under HKEY_LOCAL_MACHINE, read-only for the bridge, plus the writer's side for
// senders and tests. Win32 uses the registry itself. The POSIX stand-in keeps a directory
// tree under $VELMORA_REGISTRY_ROOT (default /var/lib/velmora-registry): the value V of
// the key HKEY_LOCAL_MACHINE\A\B is the regular file <root>/HKEY_LOCAL_MACHINE/A/B/V, and
// the file's bytes are the value's data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/container_limit.h"

namespace velmora::platform {

// An open key, closed when the object goes. One that could not be opened is empty;
// unavailable() tells whether that was for want of a resource (handles, memory).
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(unavailable_, other.unavailable_);
  }
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(unavailable_, other.unavailable_);
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { close(); }

  explicit operator bool() const { return handle_ != none; }
  bool unavailable() const { return unavailable_; }

  // For the platform files only.
  static constexpr std::uintptr_t none = ~std::uintptr_t{0};
  explicit RegistryKey(std::uintptr_t handle) : handle_(handle) {}
  std::uintptr_t handle() const { return handle_; }
  static RegistryKey unavailableNow() {
    RegistryKey key;
    key.unavailable_ = true;
    return key;
  }

 private:
  void close() noexcept;

  std::uintptr_t handle_ = none;
  bool unavailable_ = false;
};

// Opens HKEY_LOCAL_MACHINE\<path> for reading only; empty when the key cannot be opened.
RegistryKey openLocalMachineKey(std::u16string_view path);

enum class RegistryValueState {
  missing,     // no such value, or an empty one
  readFailed,   // the value is there, but reading its data failed, or it is over
                // maxContainerSize (then nothing of it is read)
  unavailable,  // the value may be there, but the process lacked a resource to read it
  present,      // `bytes` holds its data
};

struct RegistryValue {
  RegistryValueState state = RegistryValueState::missing;
  std::vector<std::uint8_t> bytes;
};

// Reads one value of an open key; its type is not looked at.
RegistryValue readRegistryValue(const RegistryKey& key, std::u16string_view name);

// The writer's side, for senders and tests: sets HKEY_LOCAL_MACHINE\<path>\<name> to
// `bytes` (a binary value), creating the key when needed, and removes it again. On
// failure the result is false and `error` says why. Removing a missing value succeeds.
bool writeLocalMachineValue(std::u16string_view path, std::u16string_view name,
                            std::span<const std::uint8_t> bytes, std::string& error);
bool removeLocalMachineValue(std::u16string_view path, std::u16string_view name,
                             std::string& error);

}  // namespace velmora::platform
