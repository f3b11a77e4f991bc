#include "tools/agent/host_install.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/process_tree.h"
#include "protocol/hex_digits.h"
#include "platform/text.h"

namespace velmora::agent {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using platform::BrowserFamily;
using platform::HostPlace;
using platform::HostScope;

constexpr const char* defaultDescription = "Hands downloads to the download manager";
// The manifests that name this program are ours to remove.
constexpr std::string_view agentProgram = "velmora-agent";
constexpr std::string_view extensionOriginScheme = "chrome-extension://";

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOf(const std::string& utf8Text) {
  return fs::path(std::u8string(utf8Text.begin(), utf8Text.end()));
}

std::string rootName(HostScope scope) {
  return scope == HostScope::everyUser ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
}

// Lowercase letters, digits and "_", in parts joined by single dots.
bool validName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char before = '\0';
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain && !(c == '.' && before != '.')) return false;
    before = c;
  }
  return true;
}

bool isExtensionId(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

// "chrome-extension://ID/" as Chromium wants it, from that or the bare id.
std::optional<std::string> extensionOrigin(std::string_view given) {
  std::string_view id = given;
  if (id.starts_with(extensionOriginScheme)) {
    id.remove_prefix(extensionOriginScheme.size());
    if (!id.ends_with('/')) return std::nullopt;
    id.remove_suffix(1);
  }
  if (!isExtensionId(id)) return std::nullopt;
  return std::string(extensionOriginScheme) + std::string(id) + "/";
}

// Firefox's two forms of an extension id: a GUID in braces, {8-4-4-4-12 hex digits}, or an
// email-like id, letters, digits, "-", "." and "_" on both sides of one "@", with at least
// one after it ("@x" is one).
bool validFirefoxId(std::string_view id) {
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') {
    for (std::size_t i = 1; i < 37; ++i) {
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      if (dash ? id[i] != '-' : hexDigitValue(static_cast<std::uint8_t>(id[i])) < 0) return false;
    }
    return true;
  }
  const std::size_t at = id.find('@');
  if (at == std::string_view::npos || at + 1 == id.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!plain && i != at) return false;
  }
  return true;
}

const char* familyName(BrowserFamily family) {
  return family == BrowserFamily::firefox ? "firefox" : "chromium";
}

// The places of the browsers asked for, in the fixed order; false with the reason when a
// name is none of them.
bool chosenPlaces(const HostOptions& options, bool install, std::vector<HostPlace>& places,
                  std::string& error) {
  const std::vector<HostPlace> all = platform::hostPlaces(options.scope);
  for (const std::string& browser : options.browsers) {
    if (std::none_of(all.begin(), all.end(), [&](const HostPlace& p) { return p.browser == browser; })) {
      error = "unknown browser \"" + browser + "\" (chrome, chromium, edge, brave or firefox)";
      return false;
    }
  }
  for (HostPlace place : all) {
    const bool named = std::find(options.browsers.begin(), options.browsers.end(), place.browser) !=
                       options.browsers.end();
    const bool hasIds = place.family == BrowserFamily::firefox ? !options.allowedExtensions.empty()
                                                               : !options.allowedOrigins.empty();
    if (options.browsers.empty() ? (install && !hasIds) : !named) continue;
    if (install && !hasIds) {
      error = std::string(place.browser) + " needs " +
              (place.family == BrowserFamily::firefox ? "allowed extensions" : "allowed origins");
      return false;
    }
    if (place.family == BrowserFamily::chromium && !options.userDataDir.empty() &&
        place.registryKey.empty()) {
      place.folder = options.userDataDir / "NativeMessagingHosts";
      place.base = options.userDataDir;
    }
    places.push_back(std::move(place));
  }
  if (places.empty()) {
    error = "no browser to " + std::string(install ? "install for" : "uninstall from") +
            ": name allowed origins or allowed extensions";
    return false;
  }
  return true;
}

// Where a registry key's manifests live: a folder of this package's under the system's
// application data.
fs::path registeredManifestFolder(HostScope scope) {
  const fs::path base = platform::applicationDataFolder(scope);
  return base.empty() ? base : base / "VelmoraNewTask" / "NativeMessagingHosts";
}

fs::path manifestPath(const HostOptions& options, const HostPlace& place) {
  if (place.registryKey.empty()) return place.folder / (options.name + ".json");
  return registeredManifestFolder(options.scope) /
         (options.name + "." + familyName(place.family) + ".json");
}

std::u16string registryKeyOf(const HostOptions& options, const HostPlace& place) {
  return place.registryKey + u"\\" + platform::utf8ToUtf16(options.name);
}

std::string manifestText(const HostOptions& options, BrowserFamily family) {
  Json manifest = Json::object();
  manifest["name"] = options.name;
  manifest["description"] = options.description.empty() ? defaultDescription : options.description;
  manifest["path"] = utf8(options.agent);
  manifest["type"] = "stdio";
  if (family == BrowserFamily::firefox) {
    manifest["allowed_extensions"] = options.allowedExtensions;
  } else {
    Json origins = Json::array();
    for (const std::string& origin : options.allowedOrigins) origins.push_back(*extensionOrigin(origin));
    manifest["allowed_origins"] = origins;
  }
  return manifest.dump(2) + "\n";
}

// The file's folder made where it is missing, and the name beside the file that it is
// written under first; empty, with `error` set, when the folder cannot be made.
fs::path temporaryBeside(const fs::path& file, std::string& error) {
  std::error_code code;
  fs::create_directories(file.parent_path(), code);
  if (code) {
    error = "cannot make " + utf8(file.parent_path()) + ": " + code.message();
    return {};
  }
  fs::path temporary = file;
  temporary += ".new";
  return temporary;
}

// Written beside its place and renamed into it, so that a browser never reads half a file.
bool writeFile(const fs::path& file, const std::string& text, std::string& error) {
  const fs::path temporary = temporaryBeside(file, error);
  if (temporary.empty()) return false;
  std::error_code code;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      error = "cannot write " + utf8(temporary);
      fs::remove(temporary, code);
      return false;
    }
  }
  fs::rename(temporary, file, code);
  if (code) {
    error = "cannot write " + utf8(file) + ": " + code.message();
    fs::remove(temporary, code);
    return false;
  }
  return true;
}

bool checkOptions(const HostOptions& options, std::string& error) {
  if (!validName(options.name)) {
    error = "the host name \"" + options.name +
            "\" is not lowercase letters, digits and \"_\" in parts joined by single dots";
    return false;
  }
  for (const std::string& origin : options.allowedOrigins) {
    if (!extensionOrigin(origin)) {
      error = "\"" + origin + "\" is no extension origin (chrome-extension://ID/, ID 32 letters a-p)";
      return false;
    }
  }
  for (const std::string& id : options.allowedExtensions) {
    if (!validFirefoxId(id)) {
      error = "\"" + id + "\" is no Firefox extension id ({GUID}, or letters, digits, \"-\", " +
              "\".\" and \"_\" around one \"@\" with at least one after it)";
      return false;
    }
  }
  if (options.agent.empty() || !options.agent.is_absolute()) {
    error = "the agent's own path is not known";
    return false;
  }
  return true;
}

// The path a manifest names, when it is a manifest of this name; none otherwise.
std::optional<std::string> manifestProgram(const fs::path& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const Json manifest = Json::parse(in, nullptr, false);
  if (!manifest.is_object() || manifest.value("name", "") != name) return std::nullopt;
  const auto path = manifest.find("path");
  return path != manifest.end() && path->is_string() ? path->get<std::string>() : std::string();
}

// Whether the file is a manifest of this name that names a velmora-agent.
bool isOurManifest(const fs::path& file, const std::string& name) {
  const std::optional<std::string> program = manifestProgram(file, name);
  return program && pathOf(*program).stem().string() == agentProgram;
}

bool removeIfEmpty(const fs::path& folder) {
  std::error_code code;
  return fs::is_directory(folder, code) && fs::is_empty(folder, code) && fs::remove(folder, code);
}

// Whether `folder` lies below `base`.
bool isBelow(const fs::path& folder, const fs::path& base) {
  const fs::path relative = folder.lexically_relative(base);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// The folder above a manifest that is there without any installer: the browser's base, or
// for a file that a registry key names, the system's application data folder.
fs::path baseOf(const HostOptions& options, const HostPlace& place) {
  return place.registryKey.empty() ? place.base : platform::applicationDataFolder(options.scope);
}

// The folders from `folder` up to `base` (which stays) that are not there: those an install
// makes.
std::vector<fs::path> missingFolders(const fs::path& folder, const fs::path& base) {
  std::vector<fs::path> missing;
  if (base.empty()) return missing;
  std::error_code code;
  const fs::path top = base.lexically_normal();
  for (fs::path at = folder.lexically_normal(); isBelow(at, top) && !fs::exists(at, code);
       at = at.parent_path()) {
    missing.push_back(at);
  }
  return missing;
}

// Beside each manifest: the folders its install made, which its uninstall may remove.
fs::path recordPath(const fs::path& manifest) {
  fs::path record = manifest;
  record += ".installed";
  return record;
}

std::vector<fs::path> recordedFolders(const fs::path& manifest, const fs::path& base) {
  std::vector<fs::path> folders;
  std::ifstream in(recordPath(manifest), std::ios::binary);
  if (!in) return folders;
  const Json record = Json::parse(in, nullptr, false);
  if (!record.is_object() || !record.contains("madeFolders") || !record["madeFolders"].is_array()) {
    return folders;
  }
  for (const Json& folder : record["madeFolders"]) {
    // Only folders between the manifest and its base: a record names nothing else.
    if (folder.is_string() && isBelow(pathOf(folder.get<std::string>()), base)) {
      folders.push_back(pathOf(folder.get<std::string>()));
    }
  }
  return folders;
}

std::string recordText(const std::vector<fs::path>& folders,
                       const std::vector<std::string>* manifests = nullptr) {
  Json made = Json::array();
  for (const fs::path& folder : folders) made.push_back(utf8(folder));
  Json record = Json::object();
  record["madeFolders"] = made;
  if (manifests) record["manifests"] = *manifests;
  return record.dump(2) + "\n";
}

// The installer's own copy of the agent, DATA/NAME/velmora-agent, out of reach of the
// package managers; `base` is the folder above it that stays.
struct AgentCopy {
  fs::path file;  // empty where the system names no data folder
  fs::path base;
};

AgentCopy agentCopyOf(const HostOptions& options) {
  const platform::AppDataPlace place = platform::appDataPlace(options.scope);
  if (place.folder.empty()) return {};
  return {place.folder / pathOf(options.name) / options.agent.filename(), place.base};
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code code;
  return fs::equivalent(a, b, code) && !code;
}

// Where a copy that a running program kept in place was moved aside.
fs::path asidePath(const fs::path& file) {
  fs::path aside = file;
  aside += ".old";
  return aside;
}

// The manifests that the copy's record lists and that still name it: those a browser may
// start it from.
std::vector<std::string> manifestsNaming(const AgentCopy& copy, const std::string& name) {
  std::vector<std::string> naming;
  std::ifstream in(recordPath(copy.file), std::ios::binary);
  if (!in) return naming;
  const Json record = Json::parse(in, nullptr, false);
  if (!record.is_object() || !record.contains("manifests") || !record["manifests"].is_array()) {
    return naming;
  }
  for (const Json& manifest : record["manifests"]) {
    if (!manifest.is_string()) continue;
    const std::optional<std::string> program = manifestProgram(pathOf(manifest.get<std::string>()), name);
    if (program && pathOf(*program) == copy.file) naming.push_back(manifest.get<std::string>());
  }
  return naming;
}

// Renames `temporary` over `file`. A system that keeps a running program's file in place
// (Windows, while a browser runs the agent) refuses that but lets the file be renamed: it
// is moved aside first and removed once nothing runs it, now or at a later install.
bool replaceWith(const fs::path& temporary, const fs::path& file, std::string& error) {
  std::error_code code;
  fs::rename(temporary, file, code);
  if (!code) return true;
  std::error_code ignored;
  const fs::path aside = asidePath(file);
  fs::remove(aside, ignored);
  std::error_code asideCode;
  fs::rename(file, aside, asideCode);
  if (!asideCode) {
    fs::rename(temporary, file, code);
    if (!code) {
      fs::remove(aside, ignored);
      return true;
    }
    fs::rename(aside, file, ignored);
  }
  error = "cannot write " + utf8(file) + ": " + code.message();
  fs::remove(temporary, ignored);
  return false;
}

// Copied beside its place and renamed into it, so that a browser never starts half a program.
bool copyProgram(const fs::path& source, const fs::path& file, std::string& error) {
  const fs::path temporary = temporaryBeside(file, error);
  if (temporary.empty()) return false;
  std::error_code code;
  fs::remove(temporary, code);
  fs::copy_file(source, temporary, code);
  if (!code) {
    using fs::perms;
    fs::permissions(temporary, perms::owner_all | perms::group_read | perms::group_exec |
                                   perms::others_read | perms::others_exec, code);
  }
  if (code) {
    error = "cannot copy " + utf8(source) + " to " + utf8(temporary) + ": " + code.message();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return replaceWith(temporary, file, error);
}

// After the manifests changed: the copy, with its record and the folders made for it, goes
// once no manifest that its record lists names it; otherwise the record keeps those that do.
// The folders are added to `madeFolders`, for the caller to remove once empty. A copy that
// is running where the system keeps its file (Windows) is moved aside, and its record kept
// until a later install or uninstall removes it.
bool releaseCopy(const AgentCopy& copy, const std::string& name, HostReport& report,
                 std::set<fs::path>& madeFolders, std::string& error) {
  std::error_code code;
  if (copy.file.empty() || !fs::exists(recordPath(copy.file), code)) return true;
  const std::vector<std::string> naming = manifestsNaming(copy, name);
  const std::vector<fs::path> folders = recordedFolders(copy.file, copy.base);
  if (!naming.empty()) return writeFile(recordPath(copy.file), recordText(folders, &naming), error);
  const fs::path aside = asidePath(copy.file);
  if (fs::exists(copy.file, code)) {
    if (!fs::remove(copy.file, code)) {
      fs::remove(aside, code);
      fs::rename(copy.file, aside, code);
      if (code) {
        error = "cannot remove " + utf8(copy.file) + ": " + code.message();
        return false;
      }
    }
    report.removed.push_back(utf8(copy.file));
  }
  fs::path temporary = copy.file;
  temporary += ".new";
  fs::remove(temporary, code);
  fs::remove(aside, code);
  if (fs::exists(aside, code)) return writeFile(recordPath(copy.file), recordText(folders, &naming), error);
  fs::remove(recordPath(copy.file), code);
  madeFolders.insert(folders.begin(), folders.end());
  return true;
}

void removeEmptyFolders(const std::set<fs::path>& madeFolders) {
  // Deepest first, once nothing else is in them.
  std::vector<fs::path> folders(madeFolders.begin(), madeFolders.end());
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.native().size() > b.native().size();
  });
  for (const fs::path& folder : folders) removeIfEmpty(folder);
}

// Another program's manifest or registry value in a place this install would write: an
// Error that names it, unless the caller asked to replace it.
bool checkForeign(const HostOptions& options, const HostPlace& place, std::string& error) {
  if (options.replace) return true;
  const fs::path manifest = manifestPath(options, place);
  std::error_code code;
  if (fs::exists(manifest, code) && !isOurManifest(manifest, options.name)) {
    const std::optional<std::string> program = manifestProgram(manifest, options.name);
    error = utf8(manifest) + " holds another program's manifest" +
            (program ? " (it starts " + *program + ")" : std::string(" (not one of ours)")) +
            "; pass replace: true (--replace) to replace it";
    return false;
  }
  if (place.registryKey.empty()) return true;
  const std::u16string key = registryKeyOf(options, place);
  const std::optional<fs::path> named = platform::registeredHostManifest(options.scope, key);
  if (named && *named != manifest) {
    error = rootName(options.scope) + platform::utf16ToUtf8(key) +
            " names another program's manifest, " + utf8(*named) +
            "; pass replace: true (--replace) to replace it";
    return false;
  }
  return true;
}

// A version at the start of the text: digits "." digits "." digits.
bool startsWithVersion(std::string_view text) {
  for (int part = 0; part < 3; ++part) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return false;
    text.remove_prefix(digits);
    if (part == 2) break;
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
  }
  return true;
}

bool carriesVersion(std::string_view folder) {
  if (startsWithVersion(folder)) return true;
  for (std::size_t i = 1; i + 1 < folder.size(); ++i) {
    if ((folder[i] == '@' || folder[i] == '-') && startsWithVersion(folder.substr(i + 1))) return true;
  }
  return false;
}

// pnpm's store and its virtual store, npx's cache, Yarn's unplugged packages, Bun's cache
// and isolated installs, Deno's node_modules.
constexpr std::string_view storeFolders[] = {".pnpm", "_npx", "unplugged", ".bun", ".deno"};

}  // namespace

bool inVersionedStore(const fs::path& program) {
  for (const fs::path& part : program.parent_path()) {
    const std::string folder = utf8(part);
    if (std::find(std::begin(storeFolders), std::end(storeFolders), folder) != std::end(storeFolders) ||
        carriesVersion(folder)) {
      return true;
    }
  }
  return false;
}

bool installHost(const HostOptions& options, HostReport& report, std::string& error) {
  std::vector<HostPlace> places;
  if (!checkOptions(options, error) || !chosenPlaces(options, true, places, error)) return false;
  // The program the manifests name: the agent where it is, unless a package manager may
  // remove that folder; then the installer's own copy.
  const AgentCopy copy = agentCopyOf(options);
  const bool agentIsCopy = !copy.file.empty() && sameFile(options.agent, copy.file);
  const bool copying = agentIsCopy || inVersionedStore(options.agent);
  std::error_code code;
  if (copying && copy.file.empty()) {
    error = "no data folder to copy the agent to, out of its package's version-specific folder " +
            utf8(options.agent.parent_path()) + " (HOME or LOCALAPPDATA is not set)";
    return false;
  }
  if (copying && !agentIsCopy && !options.replace && fs::exists(copy.file, code) &&
      !fs::exists(recordPath(copy.file), code)) {
    error = utf8(copy.file) + " holds a file that no install made, where the agent's copy goes" +
            "; pass replace: true (--replace) to replace it";
    return false;
  }
  HostOptions named = options;
  if (copying) named.agent = copy.file;
  // Everything is checked, and the folders to make found, before anything is written.
  std::vector<std::pair<fs::path, std::vector<fs::path>>> manifests;
  for (const HostPlace& place : places) {
    if (place.registryKey.empty() && place.folder.empty()) {
      error = "no folder for " + place.browser + ": HOME is not set";
      return false;
    }
    const fs::path manifest = manifestPath(options, place);
    if (manifest.parent_path().empty()) {
      error = "no folder for the manifests: the system names no application data folder";
      return false;
    }
    if (!checkForeign(options, place, error)) return false;
    const bool known = std::any_of(manifests.begin(), manifests.end(),
                                   [&](const auto& entry) { return entry.first == manifest; });
    if (!known) {
      // A reinstall keeps what the first install made.
      std::vector<fs::path> made = recordedFolders(manifest, baseOf(options, place));
      for (const fs::path& folder : missingFolders(manifest.parent_path(), baseOf(options, place))) {
        if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
      }
      manifests.emplace_back(manifest, std::move(made));
    }
  }
  // The copy is in place before any manifest names it.
  if (copying) {
    std::vector<fs::path> made = recordedFolders(copy.file, copy.base);
    for (const fs::path& folder : missingFolders(copy.file.parent_path(), copy.base)) {
      if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
    }
    std::vector<std::string> naming = manifestsNaming(copy, options.name);
    for (const auto& entry : manifests) {
      const std::string manifest = utf8(entry.first);
      if (std::find(naming.begin(), naming.end(), manifest) == naming.end()) naming.push_back(manifest);
    }
    if (!agentIsCopy && !copyProgram(options.agent, copy.file, error)) return false;
    if (!writeFile(recordPath(copy.file), recordText(made, &naming), error)) return false;
    fs::remove(asidePath(copy.file), code);
    if (!agentIsCopy) report.copiedFrom = utf8(options.agent);
  }
  report.agent = utf8(named.agent);
  std::set<fs::path> written;
  for (const HostPlace& place : places) {
    const fs::path manifest = manifestPath(options, place);
    if (written.insert(manifest).second) {
      const auto entry = std::find_if(manifests.begin(), manifests.end(),
                                      [&](const auto& e) { return e.first == manifest; });
      if (!writeFile(manifest, manifestText(named, place.family), error) ||
          !writeFile(recordPath(manifest), recordText(entry->second), error)) {
        return false;
      }
      report.manifests.push_back(utf8(manifest));
    }
    if (place.registryKey.empty()) continue;
    const std::u16string key = registryKeyOf(options, place);
    if (!platform::registerHostManifest(options.scope, key, manifest, error)) return false;
    report.registryKeys.push_back(rootName(options.scope) + platform::utf16ToUtf8(key));
  }
  if (copying) return true;
  // An earlier install's copy that these manifests named goes once none names it.
  std::set<fs::path> madeFolders;
  HostReport dropped;
  if (!releaseCopy(copy, options.name, dropped, madeFolders, error)) return false;
  removeEmptyFolders(madeFolders);
  return true;
}

bool uninstallHost(const HostOptions& options, HostReport& report, std::string& error) {
  if (!validName(options.name)) {
    error = "the host name \"" + options.name + "\" is not a host name";
    return false;
  }
  std::vector<HostPlace> places;
  if (!chosenPlaces(options, false, places, error)) return false;
  std::vector<std::pair<fs::path, fs::path>> manifests;  // each with its base
  for (const HostPlace& place : places) {
    if (place.registryKey.empty() && place.folder.empty()) continue;
    const fs::path manifest = manifestPath(options, place);
    if (!place.registryKey.empty()) {
      const std::u16string key = registryKeyOf(options, place);
      const std::optional<fs::path> named = platform::registeredHostManifest(options.scope, key);
      if (named) {
        const std::string shown = rootName(options.scope) + platform::utf16ToUtf8(key);
        if (*named != manifest) {
          report.kept.push_back(shown);
          continue;
        }
        if (!platform::unregisterHostManifest(options.scope, key, error)) return false;
        report.removed.push_back(shown);
      }
    }
    if (std::none_of(manifests.begin(), manifests.end(),
                     [&](const auto& entry) { return entry.first == manifest; })) {
      manifests.emplace_back(manifest, baseOf(options, place));
    }
  }
  // A manifest that a browser not uninstalled from still names stays.
  std::set<fs::path> stillNamed;
  for (const HostPlace& place : platform::hostPlaces(options.scope)) {
    if (place.registryKey.empty()) continue;
    if (const std::optional<fs::path> named =
            platform::registeredHostManifest(options.scope, registryKeyOf(options, place))) {
      stillNamed.insert(*named);
    }
  }
  std::set<fs::path> madeFolders;
  for (const auto& [manifest, base] : manifests) {
    std::error_code code;
    if (stillNamed.count(manifest) || !fs::exists(manifest, code)) continue;
    if (!isOurManifest(manifest, options.name)) {
      report.kept.push_back(utf8(manifest));
      continue;
    }
    for (const fs::path& folder : recordedFolders(manifest, base)) madeFolders.insert(folder);
    fs::remove(recordPath(manifest), code);
    if (!fs::remove(manifest, code) && code) {
      error = "cannot remove " + utf8(manifest) + ": " + code.message();
      return false;
    }
    report.removed.push_back(utf8(manifest));
  }
  const bool released = releaseCopy(agentCopyOf(options), options.name, report, madeFolders, error);
  // The folders its installs made, once nothing else is in them.
  removeEmptyFolders(madeFolders);
  return released;
}

namespace {

void printUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: velmora-agent --install --name NAME [--allowed-origin ORIGIN]...\n"
               "                     [--allowed-extension ID]... [--browser BROWSER]...\n"
               "                     [--scope user|system] [--user-data-dir DIR] [--description TEXT]\n"
               "                     [--replace]\n"
               "       velmora-agent --uninstall --name NAME [--browser BROWSER]...\n"
               "                     [--scope user|system] [--user-data-dir DIR]\n"
               "BROWSER: chrome, chromium, edge, brave, firefox. The report goes to standard\n"
               "output as JSON.\n");
}

int usage(const std::string& problem) {
  std::fprintf(stderr, "velmora-agent: %s\n", problem.c_str());
  printUsage(stderr);
  return 64;
}

Json textArray(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

}  // namespace

int runHostCommand(const std::vector<std::string>& arguments, bool install) {
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    // Whatever is not UTF-8 would go into a manifest, which a browser reads as JSON.
    if (!platform::isUtf8(arguments[i])) {
      return usage("argument " + std::to_string(i) + " is not UTF-8");
    }
  }
  HostOptions options;
  options.agent = platform::executablePath();
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--help") {
      printUsage(stdout);
      return 0;
    }
    if (option == "--replace" && install) {
      options.replace = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return usage(option + " wants a value");
    const std::string& value = arguments[++i];
    if (option == "--name") {
      options.name = value;
    } else if (option == "--allowed-origin" && install) {
      options.allowedOrigins.push_back(value);
    } else if (option == "--allowed-extension" && install) {
      options.allowedExtensions.push_back(value);
    } else if (option == "--browser") {
      options.browsers.push_back(value);
    } else if (option == "--scope") {
      if (value != "user" && value != "system") return usage("--scope is user or system");
      options.scope = value == "system" ? HostScope::everyUser : HostScope::user;
    } else if (option == "--user-data-dir") {
      options.userDataDir = fs::absolute(pathOf(value));
    } else if (option == "--description" && install) {
      options.description = value;
    } else {
      return usage("unknown option " + option);
    }
  }
  if (options.name.empty()) return usage("--name is missing");

  HostReport report;
  std::string error;
  if (!(install ? installHost(options, report, error) : uninstallHost(options, report, error))) {
    std::fprintf(stderr, "velmora-agent: %s\n", error.c_str());
    return 1;
  }
  Json out = Json::object();
  if (install) {
    out["agent"] = report.agent;
    out["copiedFrom"] = report.copiedFrom.empty() ? Json() : Json(report.copiedFrom);
    out["manifests"] = textArray(report.manifests);
    out["registryKeys"] = textArray(report.registryKeys);
  } else {
    out["removed"] = textArray(report.removed);
    out["kept"] = textArray(report.kept);
  }
  const std::string text = out.dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace velmora::agent
