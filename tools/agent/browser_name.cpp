#include "tools/agent/browser_name.h"

#include <algorithm>
#include <iterator>

#include "platform/ascii_case.h"
#include "platform/process_tree.h"

namespace velmora::agent {

namespace {

// Chromium on Windows starts a host through "cmd.exe /d /s /c", which a console host may
// accompany; a browser's own start script, or a user's wrapper of the agent, runs in a
// shell.
constexpr std::string_view launchers[] = {"cmd.exe", "conhost.exe", "powershell.exe", "pwsh.exe",
                                          "pwsh", "sh", "bash", "dash", "zsh", "ksh", "fish",
                                          "env", "setsid", "nohup", "timeout"};
// Service managers that adopt a process whose parent has gone: they started no agent.
constexpr std::string_view adopters[] = {"systemd", "init", "launchd", "runit", "s6-svscan",
                                         "tini", "dumb-init"};

// Enough for the launchers and a wrapper or two.
constexpr std::size_t ancestorsLookedAt = 6;

template <std::size_t count>
bool isOneOf(std::string_view name, const std::string_view (&names)[count]) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view known) {
    return name.size() == known.size() &&
           std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
             return platform::asciiLower(a) == b;
           });
  });
}

}  // namespace

std::string browserOfAncestors(const std::vector<std::string>& ancestors) {
  for (const std::string& name : ancestors) {
    if (isOneOf(name, adopters)) return {};
    if (!isOneOf(name, launchers)) return name;
  }
  return {};
}

std::string browserProgramName() {
  return browserOfAncestors(platform::ancestorProgramNames(ancestorsLookedAt));
}

}  // namespace velmora::agent
