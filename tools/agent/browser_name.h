// The browser that started this agent, by its program's file name ("chrome.exe",
// "firefox-esr"): the nearest process above the agent that is not a launcher a browser
// starts its hosts through (cmd.exe, a shell). None when the agent's parent has gone: the
// process that adopted it (the system's first process, a service manager) started nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::agent {

// The first of the names, nearest first, that is not a launcher ("cmd.exe", "conhost.exe",
// a shell, in any letter case); empty when there is none, or when a service manager that
// adopts orphans ("systemd", "init") comes first.
std::string browserOfAncestors(const std::vector<std::string>& ancestors);

// browserOfAncestors of this process's ancestors.
std::string browserProgramName();

}  // namespace velmora::agent
