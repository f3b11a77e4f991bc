// Where browsers look for native-messaging host manifests. On Win32 each browser reads the
// default value of a registry key ...\NativeMessagingHosts\NAME under HKEY_CURRENT_USER (one
// user) or HKEY_LOCAL_MACHINE (every user): the full path of the manifest, which may live in
// any folder. On the POSIX side each browser reads NAME.json from folders of its own, and
// there is no registration besides the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

enum class HostScope { user, everyUser };

// The manifest of one family serves all its browsers: Chromium's names the extensions it
// admits by origin, Firefox's by extension id.
enum class BrowserFamily { chromium, firefox };

struct HostPlace {
  std::string browser;  // "chrome", "chromium", "edge", "brave", "firefox"
  BrowserFamily family = BrowserFamily::chromium;
  // The folder the browser reads NAME.json from; empty where a registry key names the file.
  std::filesystem::path folder;
  // The folder above it that is there without any browser (the user's configuration
  // folder, /etc): folders an installer made between the two may go again, this one never.
  std::filesystem::path base;
  // The key, under the scope's root and without NAME, whose subkey NAME names the manifest;
  // empty where the folder is all.
  std::u16string registryKey;
};

// Every browser's place for the scope, in a fixed order. Folders that cannot be told (no
// home folder) come out empty.
std::vector<HostPlace> hostPlaces(HostScope scope);

// Where an installer keeps manifests that a registry key names: the system's folder for
// application data of this user (LOCALAPPDATA) or of every user (ProgramData). Empty on the
// POSIX side, where manifests go in the browsers' own folders.
std::filesystem::path applicationDataFolder(HostScope scope);

// Where an installer keeps a copy of the agent that no package manager removes: the folder
// for data of this user's apps (every user's, for HostScope::everyUser), and the folder
// above it that is there without any installer (folders made between the two may go again).
// POSIX: $XDG_DATA_HOME (default ~/.local/share, base the home), every user /usr/local/lib.
// Win32: LOCALAPPDATA, every user the program files folder. Empty when it cannot be told.
struct AppDataPlace {
  std::filesystem::path folder;
  std::filesystem::path base;
};
AppDataPlace appDataPlace(HostScope scope);

// Sets the default value of ROOT\<key> (key holds NAME) to the manifest's full path, making
// the key when needed; in the 64-bit view of the registry, which 64-bit browsers read. On
// failure false, and `error` says why. Always fails on the POSIX side.
bool registerHostManifest(HostScope scope, std::u16string_view key,
                          const std::filesystem::path& manifest, std::string& error);

// The path that ROOT\<key> names; none when the key or its value is missing.
std::optional<std::filesystem::path> registeredHostManifest(HostScope scope,
                                                            std::u16string_view key);

// Removes ROOT\<key> (the key of NAME, nothing above it). A missing key succeeds.
bool unregisterHostManifest(HostScope scope, std::u16string_view key, std::string& error);

}  // namespace velmora::platform
