#include "protocol/task_list_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes oneUrlList(TaskListVariant variant) {
  TaskListWriter writer(variant);
  writer.beginTask();
  EXPECT_TRUE(writer.text("URL", "a")) << writer.error();
  return writer.bytes();
}

TEST(TaskListWriter, WritesTheOneTaskExampleInTheUtf16Variant) {
  const Bytes expected = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // headerWord0..3
      0, 0, 0, 0,                                      // skipOriginTest
      1, 0, 0, 0,                                      // taskCount
      1, 0, 0, 0,                                      // entryCount
      6, 0, 0, 0, 0x55, 0, 0x52, 0, 0x4C, 0,           // "URL"
      2, 0, 0, 0, 0x61, 0,                             // "a"
  };
  ASSERT_EQ(expected.size(), 44u);
  EXPECT_EQ(oneUrlList(TaskListVariant::utf16), expected);
}

TEST(TaskListWriter, WritesTheOneTaskExampleInTheAnsiVariant) {
  const Bytes expected = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      1, 0, 0, 0,                      // taskCount
      1, 0, 0, 0,                      // entryCount
      3, 0, 0, 0, 0x55, 0x52, 0x4C,    // "URL"
      1, 0, 0, 0, 0x61,                // "a"
  };
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(oneUrlList(TaskListVariant::ansi), expected);
}

TEST(TaskListWriter, WritesHeaderWordsRawValuesAndCountsLittleEndian) {
  TaskListWriter writer(TaskListVariant::ansi);
  writer.setHeaderWords(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
  writer.setSkipOriginTest(-2);
  writer.beginTask();
  ASSERT_TRUE(writer.taskOption(0x12345678));
  ASSERT_TRUE(writer.receivedData(Bytes{0xAA, 0xBB}));
  const Bytes record(628, 0x5A);
  ASSERT_TRUE(writer.protocolInfo(record));
  writer.beginTask();

  Bytes expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                    0xFE, 0xFF, 0xFF, 0xFF,  // skipOriginTest -2
                    2, 0, 0, 0,              // taskCount
                    3, 0, 0, 0};             // entryCount of the first task
  const auto key = [&](std::string_view name) {
    expected.insert(expected.end(), {static_cast<std::uint8_t>(name.size()), 0, 0, 0});
    expected.insert(expected.end(), name.begin(), name.end());
  };
  key("TASKOPTION");
  expected.insert(expected.end(), {0x78, 0x56, 0x34, 0x12});
  key("RECVDATA");
  expected.insert(expected.end(), {2, 0, 0, 0, 0xAA, 0xBB});
  key("PROTOCOLINFO");
  expected.insert(expected.end(), {0x74, 0x02, 0, 0});  // 628
  expected.insert(expected.end(), record.begin(), record.end());
  expected.insert(expected.end(), {0, 0, 0, 0});  // the second task, without entries
  EXPECT_EQ(writer.bytes(), expected);
}

TEST(TaskListWriter, EncodesUtf8AndUtf16TextsAsUtf16Units) {
  TaskListWriter writer(TaskListVariant::utf16);
  writer.beginTask();
  ASSERT_TRUE(writer.text("URL", "\xC3\xA9\xF0\x9F\x98\x80"));  // U+00E9 U+1F600
  ASSERT_TRUE(writer.text(u"URL", std::u16string(u"a\0b", 3)));
  const Bytes tail(writer.bytes().begin() + 28, writer.bytes().end());
  const Bytes expected = {6, 0, 0, 0, 'U', 0, 'R', 0, 'L', 0,
                          6, 0, 0, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE,
                          6, 0, 0, 0, 'U', 0, 'R', 0, 'L', 0,
                          6, 0, 0, 0, 'a', 0, 0, 0, 'b', 0};
  EXPECT_EQ(tail, expected);
}

TEST(TaskListWriter, RefusesWhatTheFormatCannotCarryAndLeavesTheListAsItWas) {
  using W = TaskListWriter;
  struct Case {
    const char* name;
    TaskListVariant variant;
    std::function<bool(W&)> write;
    const char* refusal;  // part of the message; null when the entry is accepted
  };
  const Case cases[] = {
      {"ANSI text of 8192 bytes", TaskListVariant::ansi,
       [](W& w) { return w.text("URL", std::string(8192, 'x')); }, nullptr},
      {"ANSI text of 8193 bytes", TaskListVariant::ansi,
       [](W& w) { return w.text("URL", std::string(8193, 'x')); }, "8193 bytes"},
      {"ANSI key of 8193 bytes", TaskListVariant::ansi,
       [](W& w) { return w.text(std::string(8193, 'K'), "a"); }, "8193 bytes"},
      {"UTF-16 text of 4096 units", TaskListVariant::utf16,
       [](W& w) { return w.text(u"URL", std::u16string(4096, u'x')); }, nullptr},
      {"UTF-16 text of 4097 units", TaskListVariant::utf16,
       [](W& w) { return w.text(u"URL", std::u16string(4097, u'x')); }, "8194 bytes"},
      {"UTF-8 text of 4097 units", TaskListVariant::utf16,
       [](W& w) { return w.text("URL", std::string(4097, 'x')); }, "8194 bytes"},
      {"received data of 50 MiB", TaskListVariant::utf16,
       [](W& w) { return w.receivedData(Bytes(52'428'800, 1)); }, nullptr},
      {"received data over 50 MiB", TaskListVariant::ansi,
       [](W& w) { return w.receivedData(Bytes(52'428'801, 1)); }, "52428801 bytes"},
      {"protocol record of 627 bytes", TaskListVariant::utf16,
       [](W& w) { return w.protocolInfo(Bytes(627, 0)); }, "627 bytes"},
      {"protocol record of 629 bytes", TaskListVariant::utf16,
       [](W& w) { return w.protocolInfo(Bytes(629, 0)); }, "629 bytes"},
      {"invalid UTF-8", TaskListVariant::utf16, [](W& w) { return w.text("URL", "a\xC3"); },
       "not valid UTF-8"},
      {"UTF-16 beyond ASCII in the ANSI variant", TaskListVariant::ansi,
       [](W& w) { return w.text(u"URL", u"\u00E9"); }, "beyond ASCII"},
  };
  for (const Case& c : cases) {
    TaskListWriter writer(c.variant);
    writer.beginTask();
    const Bytes before = writer.bytes();
    EXPECT_EQ(c.write(writer), c.refusal == nullptr) << c.name;
    if (c.refusal == nullptr) {
      EXPECT_TRUE(writer.error().empty()) << c.name << ": " << writer.error();
      EXPECT_GT(writer.size(), before.size()) << c.name;
    } else {
      EXPECT_NE(writer.error().find(c.refusal), std::string::npos)
          << c.name << ": " << writer.error();
      EXPECT_EQ(writer.bytes(), before) << c.name;
    }
  }
}

TEST(TaskListWriter, RefusesEntriesBeforeTheFirstTask) {
  TaskListWriter writer(TaskListVariant::utf16);
  EXPECT_FALSE(writer.text("URL", "a"));
  EXPECT_NE(writer.error().find("beginTask"), std::string::npos) << writer.error();
  EXPECT_FALSE(writer.taskOption(2));
  EXPECT_EQ(writer.size(), 24u);
}

TEST(TaskListWriter, WritesDeliberatelyWrongCountsThroughItsEscapeHatches) {
  TaskListWriter writer(TaskListVariant::ansi);
  writer.setTaskCount(-3);
  writer.beginTask();
  ASSERT_TRUE(writer.setEntryCount(5));
  ASSERT_TRUE(writer.rawEntry("url"));
  ASSERT_TRUE(writer.rawWord(9000));
  ASSERT_TRUE(writer.rawBytes(Bytes{'x'}));
  ASSERT_TRUE(writer.countEntry());  // counted, but the fixed entry count stays
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0xFD, 0xFF, 0xFF, 0xFF,  // taskCount -3, kept although a task began
                          5, 0, 0, 0,
                          3, 0, 0, 0, 'u', 'r', 'l',
                          0x28, 0x23, 0, 0, 'x'};
  EXPECT_EQ(writer.bytes(), expected);
}

}  // namespace
}  // namespace velmora
