// The browser named in a task: the program that started the agent, past the launchers and
// shells between them, and nobody when the agent's parent has gone.
#include "tools/agent/browser_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::agent {
namespace {

TEST(BrowserName, IsTheNearestAncestorPastLaunchersAndNoneForAnAdoptedAgent) {
  struct Case {
    const char* name;
    std::vector<std::string> ancestors;  // nearest first
    std::string browser;
  } cases[] = {
      {"Chromium on Windows, through cmd.exe", {"CMD.EXE", "conhost.exe", "chrome.exe"}, "chrome.exe"},
      {"Firefox on Linux, directly", {"firefox-esr", "systemd"}, "firefox-esr"},
      {"a browser's start script", {"bash", "chrome", "bash"}, "chrome"},
      {"a user's wrapper of the agent", {"sh", "env", "firefox"}, "firefox"},
      {"the parent gone: adopted by the service manager", {"systemd"}, ""},
      {"the parent gone: adopted by init, past a shell", {"sh", "init"}, ""},
      {"the parent gone: adopted by the system's first process", {}, ""},
      {"only launchers", {"cmd.exe", "conhost.exe"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(browserOfAncestors(c.ancestors), c.browser) << c.name;
}

}  // namespace
}  // namespace velmora::agent
