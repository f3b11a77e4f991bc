#include "platform/native_host_places.h"

#include <cstdlib>

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

// An absolute path from the environment, or empty.
fs::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return fs::path(value);
}

}  // namespace

std::vector<HostPlace> hostPlaces(HostScope scope) {
  if (scope == HostScope::everyUser) {
    return {
        {"chrome", BrowserFamily::chromium, "/etc/opt/chrome/native-messaging-hosts", "/etc/opt", {}},
        {"chromium", BrowserFamily::chromium, "/etc/chromium/native-messaging-hosts", "/etc", {}},
        {"edge", BrowserFamily::chromium, "/etc/opt/edge/native-messaging-hosts", "/etc/opt", {}},
        {"brave", BrowserFamily::chromium, "/etc/opt/brave.com/brave/native-messaging-hosts",
         "/etc/opt", {}},
        {"firefox", BrowserFamily::firefox, "/usr/lib/mozilla/native-messaging-hosts", "/usr/lib", {}},
    };
  }
  const fs::path home = absoluteFromEnvironment("HOME");
  fs::path config = absoluteFromEnvironment("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home / ".config";
  const auto under = [](const fs::path& base, const fs::path& rest) {
    return base.empty() ? fs::path() : base / rest;
  };
  return {
      {"chrome", BrowserFamily::chromium, under(config, "google-chrome/NativeMessagingHosts"),
       config, {}},
      {"chromium", BrowserFamily::chromium, under(config, "chromium/NativeMessagingHosts"), config,
       {}},
      {"edge", BrowserFamily::chromium, under(config, "microsoft-edge/NativeMessagingHosts"),
       config, {}},
      {"brave", BrowserFamily::chromium,
       under(config, "BraveSoftware/Brave-Browser/NativeMessagingHosts"), config, {}},
      {"firefox", BrowserFamily::firefox, under(home, ".mozilla/native-messaging-hosts"), home, {}},
  };
}

std::filesystem::path applicationDataFolder(HostScope) { return {}; }

AppDataPlace appDataPlace(HostScope scope) {
  if (scope == HostScope::everyUser) return {"/usr/local/lib", "/usr/local/lib"};
  const fs::path data = absoluteFromEnvironment("XDG_DATA_HOME");
  if (!data.empty()) return {data, data};
  const fs::path home = absoluteFromEnvironment("HOME");
  if (home.empty()) return {};
  return {home / ".local/share", home};
}

bool registerHostManifest(HostScope, std::u16string_view, const std::filesystem::path&,
                          std::string& error) {
  error = "this system has no registry: the manifest's folder is all a browser reads";
  return false;
}

std::optional<std::filesystem::path> registeredHostManifest(HostScope, std::u16string_view) {
  return std::nullopt;
}

bool unregisterHostManifest(HostScope, std::u16string_view, std::string&) { return true; }

}  // namespace velmora::platform
