#include "tools/agent/browser_name.h"

#include <algorithm>
#include <iterator>

#include "platform/ascii_case.h"
#include "platform/process_tree.h"

namespace velmora::agent {

namespace {

// Chromium on Windows starts a host through "cmd.exe /d /s /c", which a console host may
// accompany.
constexpr std::string_view launchers[] = {"cmd.exe", "conhost.exe"};

// Enough for the launchers and a wrapper or two.
constexpr std::size_t ancestorsLookedAt = 6;

bool isLauncher(std::string_view name) {
  return std::any_of(std::begin(launchers), std::end(launchers), [&](std::string_view launcher) {
    return name.size() == launcher.size() &&
           std::equal(name.begin(), name.end(), launcher.begin(), [](char a, char b) {
             return platform::asciiLower(a) == b;
           });
  });
}

}  // namespace

std::string browserOfAncestors(const std::vector<std::string>& ancestors) {
  for (const std::string& name : ancestors) {
    if (!isLauncher(name)) return name;
  }
  return {};
}

std::string browserProgramName() {
  return browserOfAncestors(platform::ancestorProgramNames(ancestorsLookedAt));
}

}  // namespace velmora::agent
