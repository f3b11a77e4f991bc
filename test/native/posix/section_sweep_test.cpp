// Sections whose maker is gone: the window's sweep removes exactly those (this user's,
// under a name it accepts, that no process holds locked and that are sealed or past the
// grace), and a sender removes its own on the signals that end it. A maker that is gone is
// a real process, killed with SIGKILL once it has made its section.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bridge/bridge_state.h"
#include "platform/mapping.h"
#include "platform/section_lifetime.h"
#include "platform/text.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "window/background_window.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string& testPrefix() {
  static const std::string prefix =
      "VelmoraSweepTest_" + std::to_string(getpid()) + "_" + std::to_string(std::random_device{}()) + "_";
  return prefix;
}

// The sweep in these tests judges only this run's names.
bool isTestName(std::u16string_view name) {
  return platform::utf16ToUtf8(name).starts_with(testPrefix());
}

std::string nameOf(const std::string& what) { return testPrefix() + what; }
std::string pathOf(const std::string& name) { return "/dev/shm/" + name; }
std::u16string units(const std::string& name) { return platform::utf8ToUtf16(name); }

bool exists(const std::string& name) {
  struct stat status {};
  return lstat(pathOf(name).c_str(), &status) == 0;
}

// A child process that makes the section `name` with createSection and is then killed.
void makeAndDie(const std::string& name) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    platform::OwnedSection section = platform::createSection(units(name), Bytes(449, 7), error);
    if (!section) _exit(1);
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << name;
}

// An object as some other sender leaves it: made with shm_open, never locked.
void makeUnlocked(const std::string& name, mode_t mode) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, "list", 4), 4);
  ASSERT_EQ(fchmod(fd, mode), 0);
  close(fd);
}

struct Planted {
  std::string name;
  std::vector<std::string> alsoRemove;  // what the case made under other names
};

TEST(SectionSweep, RemovesOnlySectionsOfThisUserWhoseMakerIsGone) {
  std::vector<Planted> planted;
  struct Case {
    const char* what;
    std::function<void(const std::string& name, Planted& also)> make;
    bool removed;
  };
  std::vector<platform::OwnedSection> live;
  const std::vector<Case> cases = {
      {"made by a sender killed with SIGKILL", [](const std::string& name, Planted&) { makeAndDie(name); },
       true},
      {"held by a live maker",
       [&](const std::string& name, Planted&) {
         std::string error;
         live.push_back(platform::createSection(units(name), Bytes(16, 1), error));
         ASSERT_TRUE(live.back()) << error;
       },
       false},
      {"unlocked and unsealed, within the grace (a maker before its lock)",
       [](const std::string& name, Planted&) { makeUnlocked(name, 0600); }, false},
      {"this user's, unlocked, but writable by others",
       [](const std::string& name, Planted&) { makeUnlocked(name, 0666); }, false},
      {"a FIFO",
       [](const std::string& name, Planted&) { ASSERT_EQ(mkfifo(pathOf(name).c_str(), 0600), 0); },
       false},
      {"a folder",
       [](const std::string& name, Planted&) { ASSERT_EQ(mkdir(pathOf(name).c_str(), 0700), 0); },
       false},
      {"a link to a section whose maker is gone, under a name the sweep does not judge",
       [](const std::string& name, Planted& also) {
         const std::string target = "VelmoraSweepTarget_" + name;
         makeAndDie(target);
         also.alsoRemove.push_back(target);
         ASSERT_EQ(symlink(pathOf(target).c_str(), pathOf(name).c_str()), 0);
       },
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Planted one{nameOf("case" + std::to_string(i)), {}};
    cases[i].make(one.name, one);
    planted.push_back(one);
  }
  // Another user's section whose maker is gone (root only can plant one).
  const std::string othersName = nameOf("another-user");
  if (geteuid() == 0) {
    makeAndDie(othersName);
    ASSERT_EQ(chown(pathOf(othersName).c_str(), 65534, 65534), 0);
  }
  // A dead maker's section under a name the test does not accept.
  const std::string unjudged = "VelmoraSweepOther_" + std::to_string(getpid());
  makeAndDie(unjudged);

  platform::removeAbandonedSections(isTestName, 1h);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(exists(planted[i].name), !cases[i].removed) << cases[i].what;
  }
  if (geteuid() == 0) {
    EXPECT_TRUE(exists(othersName)) << "another user's";
  }
  EXPECT_TRUE(exists(unjudged)) << "a name the sweep does not accept";
  // Past the grace, the unlocked unsealed one counts as abandoned too; the rest stay.
  platform::removeAbandonedSections(isTestName, 0s);
  EXPECT_FALSE(exists(planted[2].name)) << cases[2].what;
  EXPECT_TRUE(exists(planted[1].name)) << cases[1].what;
  EXPECT_TRUE(exists(planted[3].name)) << cases[3].what;
  // The live maker removes its own; nothing of the planted rest went meanwhile.
  live.clear();
  EXPECT_FALSE(exists(planted[1].name));

  for (const Planted& one : planted) {
    for (const std::string& other : one.alsoRemove) unlink(pathOf(other).c_str());
    rmdir(pathOf(one.name).c_str());
    unlink(pathOf(one.name).c_str());
  }
  unlink(pathOf(othersName).c_str());
  unlink(pathOf(unjudged).c_str());
}

// A hand-off names one section: a dead maker's goes, a live maker's stays, and a name that
// could reach outside the folder is refused.
TEST(SectionSweep, OneNamedSectionGoesOnlyWhenItsMakerIsGone) {
  const std::string dead = nameOf("named-dead");
  makeAndDie(dead);
  const std::string held = nameOf("named-held");
  std::string error;
  platform::OwnedSection section = platform::createSection(units(held), Bytes(8, 2), error);
  ASSERT_TRUE(section) << error;

  platform::removeAbandonedSection(units(held), 0s);
  platform::removeAbandonedSection(units(dead));
  EXPECT_FALSE(exists(dead));
  EXPECT_TRUE(exists(held));
  // While held, its maker's lock does not keep the window from reading it.
  EXPECT_TRUE(platform::mapSection(units(held)));

  // "../" and "/" would name something outside /dev/shm.
  const std::string outside = "velmora-sweep-outside-" + std::to_string(getpid());
  const std::string outsidePath = "/tmp/" + outside;
  const int fd = open(outsidePath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0400);
  ASSERT_GE(fd, 0);
  close(fd);
  platform::removeAbandonedSection(units("../../tmp/" + outside), 0s);
  platform::removeAbandonedSection(units(outsidePath), 0s);
  EXPECT_EQ(access(outsidePath.c_str(), F_OK), 0);
  unlink(outsidePath.c_str());
}

// The window judges the section that a hand-off named once the sender has its answer, in
// its idle step: a dead maker's section is still there after the procedure, and gone after
// the step.
TEST(SectionSweep, TheSectionAHandOffNamedGoesInTheIdleStepOnceItsMakerIsGone) {
  const std::uint32_t number = 0x5EE00000u | static_cast<std::uint32_t>(getpid() & 0xFFFFF);
  const std::string name = platform::utf16ToUtf8(sharedTaskDataName(sharedTaskDataPrefixUtf16, number));
  makeAndDie(name);
  BridgeState state;
  platform::WindowMessage message;
  message.message = sharedTaskDataMessage;
  message.wParam = sharedTaskDataTag;
  message.lParam = number;
  backgroundWindowProc(state, message);
  EXPECT_TRUE(exists(name));
  windowIdleStep(state);
  EXPECT_FALSE(exists(name));
  unlink(pathOf(name).c_str());
}

// A sender ended by a signal it handles removes its sections and dies of that signal.
TEST(SectionSignals, ASenderEndedByASignalRemovesItsSections) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    const std::string first = nameOf("signal-" + std::to_string(signal) + "-a");
    const std::string second = nameOf("signal-" + std::to_string(signal) + "-b");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      platform::removeSectionsOnSignals();
      std::string error;
      platform::OwnedSection a = platform::createSection(units(first), Bytes(32, 3), error);
      platform::OwnedSection b = platform::createSection(units(second), Bytes(32, 4), error);
      if (!a || !b) _exit(1);
      // Removed and made again: a slot freed by remove() serves again.
      a.remove();
      a = platform::createSection(units(first), Bytes(32, 5), error);
      if (!a) _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "signal " << signal;
    close(ready[0]);
    EXPECT_TRUE(exists(first) && exists(second)) << "signal " << signal;
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
    EXPECT_FALSE(exists(first)) << "signal " << signal;
    EXPECT_FALSE(exists(second)) << "signal " << signal;
    shm_unlink(("/" + first).c_str());
    shm_unlink(("/" + second).c_str());
  }
}

}  // namespace
}  // namespace velmora
