// Values under HKEY_LOCAL_MACHINE through the Win32 registry calls. The bridge only reads,
// so it asks for read access only: full access fails for every process that may not
// write under HKEY_LOCAL_MACHINE.
#include "platform/registry.h"

#include <windows.h>

#include <new>

#include "platform/win32/error_text.h"
#include "platform/win32/resource_errors.h"
#include "platform/win32/wide_text.h"

namespace velmora::platform {

namespace {

using win32::describeError;
using win32::toNative;

HKEY toKey(std::uintptr_t handle) { return reinterpret_cast<HKEY>(handle); }

}  // namespace

void RegistryKey::close() noexcept {
  if (handle_ != none) RegCloseKey(toKey(handle_));
  handle_ = none;
}

RegistryKey openLocalMachineKey(std::u16string_view path) {
  std::wstring native;
  if (!toNative(path, native)) return {};
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, native.c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    return win32::isResourceShortage(static_cast<DWORD>(status)) ? RegistryKey::unavailableNow()
                                                                 : RegistryKey();
  }
  return RegistryKey(reinterpret_cast<std::uintptr_t>(key));
}

RegistryValue readRegistryValue(const RegistryKey& key, std::u16string_view name) {
  RegistryValue value;
  std::wstring native;
  if (!key || !toNative(name, native)) return value;
  DWORD size = 0;
  const LSTATUS sized =
      RegQueryValueExW(toKey(key.handle()), native.c_str(), nullptr, nullptr, nullptr, &size);
  if (sized != ERROR_SUCCESS || size == 0) {
    if (win32::isResourceShortage(static_cast<DWORD>(sized))) {
      value.state = RegistryValueState::unavailable;
    }
    return value;
  }
  value.state = RegistryValueState::readFailed;
  // A value larger than any list is not read at all.
  if (size > maxContainerSize) return value;
  try {
    value.bytes.resize(size);
  } catch (const std::bad_alloc&) {
    value.state = RegistryValueState::unavailable;
    return value;
  }
  DWORD read = size;
  const LSTATUS got = RegQueryValueExW(toKey(key.handle()), native.c_str(), nullptr, nullptr,
                                       value.bytes.data(), &read);
  if (got != ERROR_SUCCESS) {
    value.bytes.clear();
    if (win32::isResourceShortage(static_cast<DWORD>(got))) {
      value.state = RegistryValueState::unavailable;
    }
    return value;
  }
  // The value may have shrunk between the two queries; the blob is what was read.
  value.bytes.resize(read);
  value.state = RegistryValueState::present;
  return value;
}

namespace {

// The key's path and the value's name as the system takes them.
bool nativeNames(std::u16string_view path, std::u16string_view name, std::wstring& nativePath,
                 std::wstring& nativeName, std::string& error) {
  if (toNative(path, nativePath) && toNative(name, nativeName)) return true;
  error = "a registry path or value name cannot hold a NUL";
  return false;
}

}  // namespace

bool writeLocalMachineValue(std::u16string_view path, std::u16string_view name,
                            std::span<const std::uint8_t> bytes, std::string& error) {
  std::wstring nativePath;
  std::wstring nativeName;
  if (!nativeNames(path, name, nativePath, nativeName, error)) return false;
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, nativePath.c_str(), 0, nullptr, 0,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    error = describeError("creating the registry key", status);
    return false;
  }
  status = RegSetValueExW(key, nativeName.c_str(), 0, REG_BINARY, bytes.data(),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    error = describeError("setting the registry value", status);
    return false;
  }
  return true;
}

bool removeLocalMachineValue(std::u16string_view path, std::u16string_view name,
                             std::string& error) {
  std::wstring nativePath;
  std::wstring nativeName;
  if (!nativeNames(path, name, nativePath, nativeName, error)) return false;
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, nativePath.c_str(), 0, KEY_SET_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) {
    error = describeError("opening the registry key", status);
    return false;
  }
  status = RegDeleteValueW(key, nativeName.c_str());
  RegCloseKey(key);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    error = describeError("removing the registry value", status);
    return false;
  }
  return true;
}

}  // namespace velmora::platform
