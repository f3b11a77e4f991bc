// What the stand-in's containers meet besides: a sender that shrinks a container after it
// was read, and objects that anyone may plant in /dev/shm under a section's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "containers_fixture.h"
#include "platform/container_limit.h"
#include "platform/mapping.h"
#include "platform/posix/descriptor_io.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using testing::ContainersTest;
using testing::pattern;
using testing::sectionName;
using testing::writeFile;

std::string shmPath(const std::u16string& name) { return "/dev/shm/" + platform::utf16ToUtf8(name); }

// What was read stays readable whatever the sender does to its container afterwards; a
// mapping of a file or object that shrinks raises SIGBUS on the next touch.
TEST_F(ContainersTest, WhatWasReadOutlivesAContainerThatShrinks) {
  const Bytes bytes = pattern(3 * 1024 * 1024 + 5);
  const fs::path path = dir_ / "shrinks.bin";
  writeFile(path, bytes);
  const platform::MappedBytes file = platform::mapFile(path.u16string());
  ASSERT_TRUE(file);
  fs::resize_file(path, 0);
  EXPECT_EQ(Bytes(file.data(), file.data() + file.size()), bytes);

  const std::u16string name = sectionName("shrinks");
  std::string error;
  platform::OwnedSection section = platform::createSection(name, bytes, error);
  ASSERT_TRUE(section) << error;
  const platform::MappedBytes view = platform::mapSection(name);
  ASSERT_TRUE(view);
  ASSERT_EQ(truncate(shmPath(name).c_str(), 0), 0);
  EXPECT_EQ(Bytes(view.data(), view.data() + view.size()), bytes);
}

// A large container is read in parts at once: the same bytes whatever the parts, what a file
// holds when it is shorter than asked, and a failure when a part fails.
TEST_F(ContainersTest, ALargeContainerIsReadInPartsWhole) {
  const Bytes bytes = pattern(9 * 1024 * 1024 + 5);
  const fs::path path = dir_ / "large.bin";
  writeFile(path, bytes);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const unsigned parts : {1u, 2u, 3u, 4u, 8u, 64u}) {
    Bytes read(bytes.size() + 3 * 1024 * 1024, 0);
    EXPECT_EQ(platform::posix::readWholeInParts(fd, read.data(), read.size(), parts), bytes.size())
        << parts << " parts";
    read.resize(bytes.size());
    EXPECT_EQ(read, bytes) << parts << " parts";
  }
  close(fd);
  const int writeOnly = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  Bytes read(bytes.size());
  errno = 0;
  EXPECT_EQ(platform::posix::readWholeInParts(writeOnly, read.data(), read.size(), 4), 0u);
  EXPECT_EQ(errno, EBADF);
  close(writeOnly);

  // Past the size from which the window reads in parts.
  const Bytes larger = pattern(20 * 1024 * 1024 + 7);
  writeFile(path, larger);
  const platform::MappedBytes file = platform::mapFile(path.u16string());
  ASSERT_TRUE(file);
  EXPECT_EQ(Bytes(file.data(), file.data() + file.size()), larger);
}

// Anyone may put an object of any kind and mode in /dev/shm under a section's name. A FIFO
// must not block the reader; only a regular object of this user that no one else may
// write is read.
TEST_F(ContainersTest, ReadsOnlyRegularSectionsOfThisUserThatNoOneElseMayWrite) {
  {
    const std::u16string name = sectionName("fifo");
    const std::string path = shmPath(name);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    auto reading = std::async(std::launch::async, [&] { return bool(platform::mapSection(name)); });
    const bool returned = reading.wait_for(2s) == std::future_status::ready;
    if (!returned) {
      // Give the blocked reader a writer, so that the test can end.
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    EXPECT_TRUE(returned) << "reading a FIFO section blocked";
    EXPECT_FALSE(reading.get());
    unlink(path.c_str());
  }
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
    bool read;
  };
  const Case cases[] = {
      {"this user's, 0600", 0600, false, true},
      {"this user's, 0644", 0644, false, true},
      {"group-writable", 0620, false, false},
      {"writable by all", 0666, false, false},
      {"another user's, 0600", 0600, true, false},
  };
  for (const Case& c : cases) {
    if (c.otherOwner && geteuid() != 0) {
      std::printf("# skipped: %s needs root\n", c.what);
      continue;
    }
    const std::u16string name = sectionName("mode");
    const std::string path = shmPath(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "abcd", 4), 4);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    close(fd);
    EXPECT_EQ(bool(platform::mapSection(name)), c.read) << c.what;
    unlink(path.c_str());
  }
}

// putenv keeps the string it is given, so the assignment must outlive its use.
void setRegistryRoot(const std::string& root) {
  static std::string assignment;
  assignment = "VELMORA_REGISTRY_ROOT=" + root;
  putenv(assignment.data());
}

TEST_F(ContainersTest, ARegistryValueOverTheLargestSizeIsNotRead) {
  setRegistryRoot((dir_ / "registry").string());
  std::string error;
  ASSERT_TRUE(platform::writeLocalMachineValue(u"SOFTWARE\\T", u"v", pattern(4), error)) << error;
  const fs::path file = dir_ / "registry" / "HKEY_LOCAL_MACHINE" / "SOFTWARE" / "T" / "v";
  fs::resize_file(file, platform::maxContainerSize + 1);
  const platform::RegistryKey key = platform::openLocalMachineKey(u"SOFTWARE\\T");
  ASSERT_TRUE(key);
  const platform::RegistryValue value = platform::readRegistryValue(key, u"v");
  EXPECT_EQ(value.state, platform::RegistryValueState::readFailed);
  EXPECT_TRUE(value.bytes.empty());
  fs::resize_file(file, platform::maxContainerSize);
  EXPECT_EQ(platform::readRegistryValue(key, u"v").state, platform::RegistryValueState::present);
  setRegistryRoot("");
}

}  // namespace
}  // namespace velmora
