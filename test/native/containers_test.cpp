// The platform's containers as a hostile or careless sender leaves them: larger than any
// list, shrunk after they were read, or (the POSIX stand-in's shared folder) planted by
// someone else under a section's name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/container_limit.h"
#include "platform/mapping.h"
#include "platform/platform_traits.h"
#include "platform/registry.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

[[maybe_unused]] void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::u16string sectionName(const char* what) {
  const std::string name = std::string("VelmoraTest_") + what + "_" +
                           std::to_string(std::random_device{}());
  return std::u16string(name.begin(), name.end());
}

class ContainersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-containers-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_)) << dir_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A container's size is known before any of it is read: one over the largest is refused
// however little of it is on disk, and one of exactly the largest size is read.
TEST_F(ContainersTest, RefusesFilesAndSectionsOverTheLargestSize) {
  const fs::path largest = dir_ / "largest.bin";
  const fs::path over = dir_ / "over.bin";
  for (const auto& [path, size] : {std::pair{largest, platform::maxContainerSize},
                                   std::pair{over, platform::maxContainerSize + 1}}) {
    { std::ofstream(path, std::ios::binary).put('\1'); }
    fs::resize_file(path, size);  // sparse: no disk to speak of
  }
  const platform::MappedBytes read = platform::mapFile(largest.u16string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read.size(), platform::maxContainerSize);
  EXPECT_EQ(read.data()[0], 1);
  EXPECT_FALSE(platform::mapFile(over.u16string()));

  const std::u16string name = sectionName("over");
  std::string error;
  platform::OwnedSection section =
      platform::createSection(name, Bytes(platform::maxContainerSize + 1, 2), error);
  ASSERT_TRUE(section) << error;
  EXPECT_FALSE(platform::mapSection(name));
}

#ifdef _WIN32
// Wine's section objects keep their size in whole pages only, and report that.
bool sizesInPages() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
bool sizesInPages() { return false; }
#endif

// The size of a section is the size it was created with, as the system reports it: the
// page's padding past it is no part of the list.
TEST_F(ContainersTest, ASectionIsAsLargeAsItWasCreated) {
  for (const std::size_t size : {std::size_t{5}, std::size_t{4096}, std::size_t{4097}}) {
    const std::u16string name = sectionName("size");
    std::string error;
    const Bytes bytes = pattern(size);
    platform::OwnedSection section = platform::createSection(name, bytes, error);
    ASSERT_TRUE(section) << error;
    const platform::MappedBytes view = platform::mapSection(name);
    ASSERT_TRUE(view) << size;
    const std::size_t expected = sizesInPages() ? (size + 4095) / 4096 * 4096 : size;
    ASSERT_EQ(view.size(), expected) << size;
    EXPECT_EQ(Bytes(view.data(), view.data() + size), bytes) << size;
  }
}

TEST_F(ContainersTest, ASectionNameIsNeverTakenTwice) {
  const std::u16string name = sectionName("taken");
  std::string error;
  platform::OwnedSection first = platform::createSection(name, pattern(16), error);
  ASSERT_TRUE(first) << error;
  platform::OwnedSection second = platform::createSection(name, pattern(32), error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  // The first one's bytes are untouched.
  const platform::MappedBytes view = platform::mapSection(name);
  ASSERT_TRUE(view);
  ASSERT_GE(view.size(), 16u);
  EXPECT_EQ(Bytes(view.data(), view.data() + 16), pattern(16));
}

#ifndef _WIN32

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

#endif

}  // namespace
}  // namespace velmora
