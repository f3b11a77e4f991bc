// The keys are opened in the 64-bit view: a 32-bit program writing under
// HKEY_LOCAL_MACHINE\Software would otherwise land in WOW6432Node. (HKEY_CURRENT_USER's
// Software is shared by both views.)
#include "platform/native_host_places.h"

#include <windows.h>

#include <iterator>

#include "platform/win32/error_text.h"
#include "platform/win32/wide_text.h"

namespace velmora::platform {

namespace {

using win32::describeError;
using win32::toNative;

HKEY rootOf(HostScope scope) {
  return scope == HostScope::everyUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::filesystem::path environmentFolder(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD got = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  if (got == 0 || got >= std::size(buffer)) return {};
  return std::filesystem::path(std::wstring(buffer, got));
}

}  // namespace

std::vector<HostPlace> hostPlaces(HostScope) {
  return {
      {"chrome", BrowserFamily::chromium, {}, {}, u"Software\\Google\\Chrome\\NativeMessagingHosts"},
      {"chromium", BrowserFamily::chromium, {}, {}, u"Software\\Chromium\\NativeMessagingHosts"},
      {"edge", BrowserFamily::chromium, {}, {}, u"Software\\Microsoft\\Edge\\NativeMessagingHosts"},
      {"brave", BrowserFamily::chromium, {}, {},
       u"Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts"},
      {"firefox", BrowserFamily::firefox, {}, {}, u"Software\\Mozilla\\NativeMessagingHosts"},
  };
}

std::filesystem::path applicationDataFolder(HostScope scope) {
  return environmentFolder(scope == HostScope::everyUser ? L"ProgramData" : L"LOCALAPPDATA");
}

AppDataPlace appDataPlace(HostScope scope) {
  const std::filesystem::path folder =
      environmentFolder(scope == HostScope::everyUser ? L"ProgramFiles" : L"LOCALAPPDATA");
  return {folder, folder};
}

bool registerHostManifest(HostScope scope, std::u16string_view key,
                          const std::filesystem::path& manifest, std::string& error) {
  std::wstring path;
  if (!toNative(key, path)) {
    error = "a registry key cannot hold a NUL";
    return false;
  }
  HKEY opened = nullptr;
  LSTATUS status = RegCreateKeyExW(rootOf(scope), path.c_str(), 0, nullptr, 0,
                                   KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) {
    error = describeError("cannot make the registry key", status);
    return false;
  }
  const std::wstring value = manifest.wstring();
  status = RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) {
    error = describeError("cannot set the registry key's value", status);
    return false;
  }
  return true;
}

std::optional<std::filesystem::path> registeredHostManifest(HostScope scope,
                                                            std::u16string_view key) {
  std::wstring path;
  if (!toNative(key, path)) return std::nullopt;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(rootOf(scope), path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t buffer[MAX_PATH * 4];
  DWORD size = sizeof buffer;
  const LSTATUS status =
      RegGetValueW(opened, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer));
}

bool unregisterHostManifest(HostScope scope, std::u16string_view key, std::string& error) {
  std::wstring path;
  if (!toNative(key, path)) {
    error = "a registry key cannot hold a NUL";
    return false;
  }
  const LSTATUS status = RegDeleteKeyExW(rootOf(scope), path.c_str(), KEY_WOW64_64KEY, 0);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    error = describeError("cannot remove the registry key", status);
    return false;
  }
  return true;
}

}  // namespace velmora::platform
