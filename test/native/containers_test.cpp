// The platform's containers as a hostile or careless sender leaves them: larger than any
// list, or named twice. posix/containers_test.cpp has what the stand-in meets besides.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "containers_fixture.h"
#include "platform/container_limit.h"
#include "platform/mapping.h"
#include "platform_support.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using testing::ContainersTest;
using testing::pattern;
using testing::sectionName;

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
    const std::size_t expected = testing::sectionSizesInPages() ? (size + 4095) / 4096 * 4096 : size;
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

}  // namespace
}  // namespace velmora
