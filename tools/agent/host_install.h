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
  std::vector<std::string> manifests;
  std::vector<std::string> registryKeys;
  std::vector<std::string> removed;
  // Manifests of that name that another program's installer wrote: left as they are.
  std::vector<std::string> kept;
};

// Writes the manifests and registry keys, and beside each manifest a record of the folders
// it had to make (NAME.json.installed). Refuses, before writing anything, a place that holds
// another program's manifest of that name (one that names no velmora-agent) or a registry
// key that names another file, unless `replace` is set.
bool installHost(const HostOptions& options, HostReport& report, std::string& error);

// Removes exactly what installHost writes for the same name, browsers and scope: the
// manifests that name a velmora-agent, the registry keys that name those manifests, and
// the folders that an install recorded as made by it, once they are empty. Folders it found
// stay, whoever made them.
bool uninstallHost(const HostOptions& options, HostReport& report, std::string& error);

// `velmora-agent --install ...` and `--uninstall ...`: the options from the arguments after
// the first, the report as JSON on standard output; the result is the exit code.
int runHostCommand(const std::vector<std::string>& arguments, bool install);

}  // namespace velmora::agent
