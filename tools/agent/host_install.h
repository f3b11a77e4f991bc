// Makes the agent known to browsers as a native-messaging host, and undoes that: the
// manifest of each browser family (Chromium's admits extensions by origin, Firefox's by
// id), written where each browser looks, and on Windows the registry key that names it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/native_host_places.h"

namespace velmora::agent {

struct HostOptions {
  std::string name;                            // lowercase letters, digits, "_" and "."
  std::vector<std::string> allowedOrigins;     // "chrome-extension://ID/" (or the bare ID)
  std::vector<std::string> allowedExtensions;  // Firefox extension ids
  // "chrome", "chromium", "edge", "brave", "firefox"; none given: install for every browser
  // whose family has extensions named, uninstall from every browser.
  std::vector<std::string> browsers;
  platform::HostScope scope = platform::HostScope::user;
  // A Chromium started with --user-data-dir=DIR reads DIR/NativeMessagingHosts instead of
  // its usual folder (Linux; Windows reads the registry whatever the profile).
  std::filesystem::path userDataDir;
  std::string description;
  std::filesystem::path agent;  // the program the manifests name
  // Whether install may replace a manifest or registry value of that name that another
  // program wrote; otherwise it refuses, naming it.
  bool replace = false;
};

// What was written or removed: files, and registry keys as ROOT\path.
struct HostReport {
  // The program the manifests name, which the browsers start; copiedFrom is the agent it was
  // copied from when install made its own copy of it (empty otherwise).
  std::string agent;
  std::string copiedFrom;
  std::vector<std::string> manifests;
  std::vector<std::string> registryKeys;
  std::vector<std::string> removed;
  // Manifests of that name that another program's installer wrote: left as they are.
  std::vector<std::string> kept;
};

// Whether a program at this path sits where a package manager keeps one version of a
// package, a folder that an upgrade, a clean reinstall or a cleared cache removes: a folder
// on its path is ".pnpm", "_npx", "unplugged" (Yarn), ".bun" or ".deno", or its name carries
// a version X.Y.Z, whole or after "@" or "-" ("velmora-new-task@0.1.0",
// "velmora-new-task-npm-0.1.0-5f1c", "app-1.2.3").
bool inVersionedStore(const std::filesystem::path& program);

// Writes the manifests and registry keys, and beside each manifest a record of the folders
// it had to make (NAME.json.installed). Refuses, before writing anything, a place that holds
// another program's manifest of that name (one that names no velmora-agent) or a registry
// key that names another file, unless `replace` is set.
// An agent in a version-specific store folder is first copied to the app's data folder,
// DATA/NAME/ (platform::appDataPlace), and the manifests name that copy; beside it
// velmora-agent.installed records the folders made for it and the manifests that name it.
// A later install refreshes the copy; one whose agent stays where it is lets it go once no
// manifest names it any more. A file there that no install made is refused like a foreign
// manifest.
bool installHost(const HostOptions& options, HostReport& report, std::string& error);

// Removes exactly what installHost writes for the same name, browsers and scope: the
// manifests that name a velmora-agent, the registry keys that name those manifests, and
// the folders that an install recorded as made by it, once they are empty. Folders it found
// stay, whoever made them. The agent's copy goes once no manifest names it.
bool uninstallHost(const HostOptions& options, HostReport& report, std::string& error);

// `velmora-agent --install ...` and `--uninstall ...`: the options from the arguments after
// the first, the report as JSON on standard output; the result is the exit code.
int runHostCommand(const std::vector<std::string>& arguments, bool install);

}  // namespace velmora::agent
