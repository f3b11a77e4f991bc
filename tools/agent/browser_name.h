// The browser that started this agent, by its program's file name ("chrome.exe",
// "firefox-esr"): the nearest process above the agent that is not a launcher a browser
// starts its hosts through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::agent {

// The first of the names, nearest first, that is not a launcher ("cmd.exe", "conhost.exe",
// in any letter case); empty when there is none.
std::string browserOfAncestors(const std::vector<std::string>& ancestors);

// browserOfAncestors of this process's ancestors.
std::string browserProgramName();

}  // namespace velmora::agent
