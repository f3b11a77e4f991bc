// The three sources over the platform's containers. On POSIX these are the stand-ins: a
// file, the registry tree under $VELMORA_REGISTRY_ROOT, and POSIX shared memory. The
// registry cases run on the stand-in only, where the tree is a temporary directory.
#include "tasklist/task_list_sources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fake_wake_up.h"
#include "intake/link.h"
#include "platform/mapping.h"
#include "platform/memory_headroom.h"
#include "platform/platform_traits.h"
#include "platform/registry.h"
#include "platform_support.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "protocol/task_list_writer.h"
#include "test_support.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Urls = std::vector<std::u16string>;

// A list of one task per url; "!" in place of a url makes that task malformed.
Bytes list(TaskListVariant variant, const std::vector<std::string>& taskUrls) {
  TaskListWriter writer(variant);
  for (const std::string& url : taskUrls) {
    writer.beginTask();
    if (url == "!") {
      writer.rawEntry("URL");
      writer.rawWord(9000);
    } else {
      EXPECT_TRUE(writer.text("URL", url)) << writer.error();
    }
  }
  return writer.bytes();
}

Bytes emptyList(TaskListVariant variant) {
  TaskListWriter writer(variant);
  writer.setTaskCount(0);
  return writer.bytes();
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// putenv keeps the string it is given, so the assignment must outlive its use.
void setRegistryRoot(const std::string& root) {
  static std::string assignment;
  assignment = "VELMORA_REGISTRY_ROOT=" + root;
  putenv(assignment.data());
}

class TaskListSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velmora-sources-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_)) << dir_;
    setRegistryRoot((dir_ / "registry").string());
    // Section numbers of this run, so that parallel runs do not meet.
    numberBase_ = std::random_device{}() & 0xFFFFFF00;
  }

  void TearDown() override {
    setRegistryRoot("");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A hand-off refused for want of a resource shows as one url that no list holds.
  static Urls urls(const std::optional<HandOffTasks>& tasks) {
    if (!tasks) return {u"(refused)"};
    Urls out;
    for (const TaskRecord& task : *tasks) out.push_back(task.url);
    return out;
  }

  void writeValue(std::u16string_view name, const Bytes& bytes) {
    std::string error;
    ASSERT_TRUE(platform::writeLocalMachineValue(taskListRegistryKey, name, bytes, error)) << error;
  }

  platform::OwnedSection section(std::u16string_view prefix, std::uint32_t number,
                                 const Bytes& bytes) {
    std::string error;
    platform::OwnedSection made =
        platform::createSection(sharedTaskDataName(prefix, number), bytes, error);
    EXPECT_TRUE(made) << error;
    return made;
  }

  std::uint32_t number(std::uint32_t n) const { return numberBase_ + n; }

  std::filesystem::path dir_;
  std::uint32_t numberBase_ = 0;
};

TEST_F(TaskListSourcesTest, ReadsAnAnsiListFromAFile) {
  const auto path = dir_ / "list.bin";
  writeFile(path, list(TaskListVariant::ansi, {"http://h/file"}));
  EXPECT_EQ(urls(taskListFileHandOff(path.u16string())), Urls{u"http://h/file"});
}

TEST_F(TaskListSourcesTest, GivesNoTasksWhenThePathHoldsNoList) {
  writeFile(dir_ / "empty.bin", {});
  std::filesystem::create_directories(dir_ / "directory");
  std::vector<const char*> names = {"missing.bin", "empty.bin", "directory"};
  if (platform::isStandIn) {
    // A FIFO must not hold the window thread up.
    const std::string makeFifo = "mkfifo '" + (dir_ / "fifo").string() + "'";
    ASSERT_EQ(std::system(makeFifo.c_str()), 0);
    names.push_back("fifo");
  }
  for (const char* name : names) {
    EXPECT_EQ(urls(taskListFileHandOff((dir_ / name).u16string())), Urls{}) << name;
  }
}

TEST_F(TaskListSourcesTest, ReadsAUtf16ListInAFileAsAnsi) {
  const auto path = dir_ / "utf16.bin";
  writeFile(path, list(TaskListVariant::utf16, {"http://h/x"}));
  // "U\0R\0L\0" ends at its first zero byte: the key "U", which fills nothing.
  EXPECT_EQ(urls(taskListFileHandOff(path.u16string())), Urls{u""});
}

TEST_F(TaskListSourcesTest, GivesNoTasksFromAFileListWithResultZero) {
  const auto malformed = dir_ / "malformed.bin";
  const auto noTasks = dir_ / "none.bin";
  writeFile(malformed, list(TaskListVariant::ansi, {"http://h/1", "!"}));
  writeFile(noTasks, emptyList(TaskListVariant::ansi));
  EXPECT_EQ(urls(taskListFileHandOff(malformed.u16string())), Urls{});
  EXPECT_EQ(urls(taskListFileHandOff(noTasks.u16string())), Urls{});
}

TEST_F(TaskListSourcesTest, ReadsOnlyTheUtf16RegistryValueWhenBothArePresent) {
  if (!platform::isStandIn) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is the real one here";
  // The stand-in's layout, as a sender writes it without our helpers.
  const auto key = dir_ / "registry" / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "Velmora Network" /
                   "VelmoraOem" / "velmora_backwnd";
  writeFile(key / "VelmoraAgent.TaskList2.Unicode", list(TaskListVariant::utf16, {"http://h/u"}));
  writeFile(key / "VelmoraAgent.TaskList2", list(TaskListVariant::ansi, {"http://h/a"}));
  EXPECT_EQ(urls(taskListRegistryHandOff()), Urls{u"http://h/u"});
}

TEST_F(TaskListSourcesTest, ReadsTheAnsiRegistryValueWhenTheUtf16OneIsEmpty) {
  if (!platform::isStandIn) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is the real one here";
  writeValue(taskListRegistryValueUtf16, {});
  writeValue(taskListRegistryValueAnsi, list(TaskListVariant::ansi, {"http://h/a"}));
  EXPECT_EQ(urls(taskListRegistryHandOff()), Urls{u"http://h/a"});
}

TEST_F(TaskListSourcesTest, ReadsTheSameRegistryTasksAgainWhileTheValueStays) {
  if (!platform::isStandIn) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is the real one here";
  const Bytes bytes = list(TaskListVariant::utf16, {"http://h/1", "http://h/2"});
  writeValue(taskListRegistryValueUtf16, bytes);
  EXPECT_EQ(urls(taskListRegistryHandOff()), (Urls{u"http://h/1", u"http://h/2"}));
  EXPECT_EQ(urls(taskListRegistryHandOff()), (Urls{u"http://h/1", u"http://h/2"}));

  const platform::RegistryKey key = platform::openLocalMachineKey(taskListRegistryKey);
  ASSERT_TRUE(key);
  const platform::RegistryValue value = platform::readRegistryValue(key, taskListRegistryValueUtf16);
  EXPECT_EQ(value.state, platform::RegistryValueState::present);
  EXPECT_EQ(value.bytes, bytes);
}

TEST_F(TaskListSourcesTest, GivesNoTasksWithoutTheRegistryKeyOrItsValues) {
  if (!platform::isStandIn) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is the real one here";
  EXPECT_EQ(urls(taskListRegistryHandOff()), Urls{}) << "no key";
  writeValue(u"Other", {1});
  writeValue(taskListRegistryValueAnsi, {});
  EXPECT_EQ(urls(taskListRegistryHandOff()), Urls{}) << "no value but an empty one";
}

TEST_F(TaskListSourcesTest, DeliversTheTasksBeforeAMalformedRegistryEntry) {
  if (!platform::isStandIn) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is the real one here";
  writeValue(taskListRegistryValueAnsi, list(TaskListVariant::ansi, {"http://h/1", "!"}));
  EXPECT_EQ(urls(taskListRegistryHandOff()), Urls{u"http://h/1"});
}

TEST(SharedTaskDataName, IsThePrefixAndEightLowerCaseHexDigits) {
  EXPECT_EQ(sharedTaskDataName(sharedTaskDataPrefixUtf16, 255),
            u"VelmoraAgent.Unicode_TaskData_000000ff");
  EXPECT_EQ(sharedTaskDataName(sharedTaskDataPrefixAnsi, 6699), u"VelmoraAgent_TaskData_00001a2b");
  EXPECT_EQ(sharedTaskDataName(sharedTaskDataPrefixAnsi, 0xFFFFFFFF),
            u"VelmoraAgent_TaskData_ffffffff");
}

// The window's sweep judges only names that some number gives: a name of this user's
// objects that merely looks alike is left alone.
TEST(SharedTaskDataName, IsRecognisedOnlyWhenSomeNumberGivesIt) {
  const struct {
    std::u16string_view name;
    bool recognised;
  } cases[] = {
      {u"VelmoraAgent.Unicode_TaskData_000000ff", true},
      {u"VelmoraAgent_TaskData_00001a2b", true},
      {u"VelmoraAgent_TaskData_ffffffff", true},
      {u"VelmoraAgent_TaskData_FFFFFFFF", false},     // upper case: no number gives it
      {u"VelmoraAgent_TaskData_00001a2", false},      // seven digits
      {u"VelmoraAgent_TaskData_00001a2b0", false},    // nine
      {u"VelmoraAgent_TaskData_0000 1a2", false},
      {u"VelmoraAgent.Unicode_TaskData_", false},
      {u"VelmoraAgent.Ansi_TaskData_00001a2b", false},  // no such variant
      {u"velmoraagent_TaskData_00001a2b", false},
      {u"VelmoraAgent_Data_00001a2b", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSharedTaskDataName(c.name), c.recognised) << platform::utf16ToUtf8(c.name);
  }
}

TEST_F(TaskListSourcesTest, FallsBackToTheAnsiSectionOfTheSameNumber) {
  const auto ansi = section(sharedTaskDataPrefixAnsi, 255, list(TaskListVariant::ansi, {"http://h/a"}));
  EXPECT_EQ(urls(sharedTaskDataHandOff(255)), Urls{u"http://h/a"});
}

TEST_F(TaskListSourcesTest, ChoosesAndCombinesTheSectionsOfBothVariants) {
  struct Case {
    const char* name;
    std::vector<std::string> utf16;  // empty: no section; {"0"}: a list of no tasks
    std::vector<std::string> ansi;
    Urls delivered;
  };
  const Case cases[] = {
      {"the UTF-16 list alone counts", {"http://h/u"}, {"http://h/a"}, {u"http://h/u"}},
      {"a UTF-16 list without tasks", {"0"}, {"http://h/a"}, {u"http://h/a"}},
      {"a malformed UTF-16 list keeps its tasks in front", {"http://h/u", "!"}, {"http://h/a"},
       {u"http://h/u", u"http://h/a"}},
      {"both malformed", {"http://h/u", "!"}, {"http://h/a", "!"}, {}},
      {"neither section", {}, {}, {}},
  };
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    const std::uint32_t id = number(++n);
    const auto make = [&](std::u16string_view prefix, TaskListVariant variant,
                          const std::vector<std::string>& urls) {
      if (urls.empty()) return platform::OwnedSection{};
      return section(prefix, id, urls == std::vector<std::string>{"0"} ? emptyList(variant)
                                                                        : list(variant, urls));
    };
    const auto utf16 = make(sharedTaskDataPrefixUtf16, TaskListVariant::utf16, c.utf16);
    const auto ansi = make(sharedTaskDataPrefixAnsi, TaskListVariant::ansi, c.ansi);
    EXPECT_EQ(urls(sharedTaskDataHandOff(id)), c.delivered) << c.name;
  }
}

// A section's texts may be read in place, from the window's own copy of it: then the tasks
// hold that copy, count it among what they hold, and keep their texts after the section
// is gone.
TEST_F(TaskListSourcesTest, TheTasksOfASectionHoldWhatTheirTextsAreReadFrom) {
  const Bytes bytes = list(TaskListVariant::utf16, {"http://h/one", "http://h/two"});
  std::optional<HandOffTasks> tasks;
  {
    const auto made = section(sharedTaskDataPrefixUtf16, number(40), bytes);
    tasks = sharedTaskDataHandOff(number(40));
  }
  ASSERT_TRUE(tasks);
  EXPECT_EQ(urls(tasks), (Urls{u"http://h/one", u"http://h/two"}));
  if (!platform::memoryIsLimited()) {
    // Win32 may count the section's last page whole.
    EXPECT_GE(tasks->blockBytes(), bytes.size());
    EXPECT_LT(tasks->blockBytes(), bytes.size() + 4096);
    EXPECT_GE(heldBytes(*tasks), bytes.size());
  }
}

TEST_F(TaskListSourcesTest, MapsFilesAndSectionsWhole) {
  const Bytes bytes = {1, 2, 3, 4, 5};
  const auto path = dir_ / "bytes.bin";
  writeFile(path, bytes);
  const platform::MappedBytes file = platform::mapFile(path.u16string());
  ASSERT_TRUE(file);
  EXPECT_EQ(Bytes(file.data(), file.data() + file.size()), bytes);

  const std::u16string name = sharedTaskDataName(u"VelmoraTest", number(200));
  std::string error;
  platform::OwnedSection owned = platform::createSection(name, bytes, error);
  ASSERT_TRUE(owned) << error;
  {
    const platform::MappedBytes view = platform::mapSection(name);
    ASSERT_TRUE(view);
    // Win32 reports the view in whole pages; the stand-in reports the object's size.
    ASSERT_GE(view.size(), bytes.size());
    if (platform::isStandIn) {
      EXPECT_EQ(view.size(), bytes.size());
    }
    EXPECT_EQ(Bytes(view.data(), view.data() + bytes.size()), bytes);
  }
  owned.remove();
  EXPECT_FALSE(platform::mapSection(name));
  EXPECT_FALSE(platform::createSection(name, {}, error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

// A host short of descriptors or address space cannot read a list that is there: the
// window refuses it, so that the sender knows nothing was taken, and takes it once it can.
TEST_F(TaskListSourcesTest, AListThatCannotBeReadForWantOfAResourceIsRefusedNotTaken) {
  // Larger than the little address space left, so that reading it needs a block of its own.
  const std::vector<std::string> urls(2048, "http://h/" + std::string(4000, 'a'));
  const std::filesystem::path file = dir_ / "list";
  writeFile(file, list(TaskListVariant::ansi, urls));
  if (platform::isStandIn) writeValue(taskListRegistryValueUtf16, list(TaskListVariant::utf16, urls));
  const platform::OwnedSection made =
      section(sharedTaskDataPrefixUtf16, number(1), list(TaskListVariant::utf16, urls));
  const std::vector<std::uint8_t> path = testing::utf16Block(file.u16string());

  struct Container {
    const char* name;
    platform::WindowMessage message;
  };
  platform::CopyData fileData{0, path.data(), static_cast<std::uint32_t>(path.size())};
  platform::CopyData registryData{};
  std::vector<Container> containers = {
      {"a list file", {platform::copyDataMessage, 4, 0, &fileData}},
      {"a shared section", {sharedTaskDataMessage, sharedTaskDataTag, number(1), nullptr}}};
  if (platform::isStandIn) {
    containers.push_back({"the registry", {platform::copyDataMessage, 5, 0, &registryData}});
  }

  for (const testing::Resource resource :
       {testing::Resource::descriptors, testing::Resource::addressSpace}) {
    const char* what = resource == testing::Resource::descriptors ? "descriptors" : "address space";
    testing::FakeBridge bridge;
    std::vector<std::optional<std::intptr_t>> answers;
    answers.reserve(containers.size());
    {
      testing::Shortage shortage(resource);
      if (!shortage.held()) {
        std::printf("# this process cannot be left without %s\n", what);
        continue;
      }
      for (const Container& c : containers) answers.push_back(bridge.handle(c.message));
    }
    for (std::size_t i = 0; i < containers.size(); ++i) {
      EXPECT_EQ(answers[i], handOffRefusedAnswer) << containers[i].name << ", without " << what;
    }
    EXPECT_TRUE(bridge.handOffs().empty()) << what;
    for (const Container& c : containers) {
      EXPECT_EQ(bridge.handle(c.message), handOffTaken) << c.name << ", once " << what << " is back";
    }
    const auto waiting = bridge.handOffs();
    ASSERT_EQ(waiting.size(), containers.size()) << what;
    for (const HandOffTasks& tasks : waiting) EXPECT_EQ(tasks.size(), urls.size()) << what;
  }
}

// A list that could not be taken beside what is held (a delivery under way holds the
// bounds) is left unread: each source asks with its container's size before it reads, a
// no refuses the list, and it is taken once the delivery has ended.
TEST_F(TaskListSourcesTest, AListWithoutRoomBesideWhatIsHeldIsLeftUnreadAndRefused) {
  const std::vector<std::string> taskUrls = {"http://h/1", "http://h/2"};
  const Bytes ansi = list(TaskListVariant::ansi, taskUrls);
  const Bytes utf16 = list(TaskListVariant::utf16, taskUrls);
  const std::filesystem::path file = dir_ / "list";
  writeFile(file, ansi);
  if (platform::isStandIn) writeValue(taskListRegistryValueUtf16, utf16);
  const platform::OwnedSection made = section(sharedTaskDataPrefixUtf16, number(1), utf16);
  const std::vector<std::uint8_t> path = testing::utf16Block(file.u16string());

  struct Source {
    const char* name;
    std::function<std::optional<HandOffTasks>(const RoomCheck&)> read;
    std::size_t size;
    platform::WindowMessage message;
  };
  platform::CopyData fileData{0, path.data(), static_cast<std::uint32_t>(path.size())};
  platform::CopyData registryData{};
  std::vector<Source> sources = {
      {"a list file", [&](const RoomCheck& room) { return taskListFileHandOff(file.u16string(), room); },
       ansi.size(), {platform::copyDataMessage, 4, 0, &fileData}},
      {"a shared section",
       [&](const RoomCheck& room) { return sharedTaskDataHandOff(number(1), room); }, utf16.size(),
       {sharedTaskDataMessage, sharedTaskDataTag, number(1), nullptr}}};
  if (platform::isStandIn) {
    sources.push_back({"the registry", [](const RoomCheck& room) { return taskListRegistryHandOff(room); },
                       utf16.size(), {platform::copyDataMessage, 5, 0, &registryData}});
  }

  for (const Source& s : sources) {
    std::vector<std::size_t> asked;
    EXPECT_FALSE(s.read([&](std::size_t bytes) {
      asked.push_back(bytes);
      return false;
    })) << s.name;
    ASSERT_EQ(asked.size(), 1u) << s.name;
    // A section may be mapped to the end of its last page.
    EXPECT_GE(asked[0], s.size) << s.name;
    EXPECT_EQ(urls(s.read([](std::size_t) { return true; })), (Urls{u"http://h/1", u"http://h/2"}))
        << s.name;
  }

  testing::FakeBridge bridge;
  bridge.state.roomWait = std::chrono::milliseconds(20);
  ASSERT_TRUE(handOverTasks(bridge.state, linkHandOff(u"http://h/held")));
  bridge.state.bounds.tasks = 1;
  const std::deque<HandOffTasks> underWay = takeWaitingHandOffs(bridge.state);
  for (const Source& s : sources) {
    EXPECT_EQ(bridge.handle(s.message), handOffRefusedAnswer) << s.name << ", while delivering";
  }
  endDelivery(bridge.state, Channel::newTask);
  for (const Source& s : sources) {
    EXPECT_EQ(bridge.handle(s.message), handOffTaken) << s.name << ", once delivered";
    bridge.deliverHandOffs();
  }
}

}  // namespace
}  // namespace velmora
