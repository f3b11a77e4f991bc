#include "tasklist/task_list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/mapping.h"
#include "platform/platform_traits.h"
#include "platform/text.h"
#include "task_cost.h"
#include "test_support.h"
#include "protocol/task_list_format.h"
#include "protocol/task_list_writer.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Build = std::function<void(TaskListWriter&)>;

constexpr std::uint32_t untouched = 0xDEADBEEF;

struct ReadOutcome {
  std::int32_t result = 0;
  TaskListHeader header{{untouched, untouched, untouched, untouched},
                        static_cast<std::int32_t>(untouched)};
  HandOffTasks tasks;
};

// How a list is read: its variant, and whether its UTF-16 texts are read in place, from a
// block that the tasks then hold (as the window reads a section of its own copy).
struct ReadMode {
  ReadMode(TaskListVariant v, bool place = false) : variant(v), inPlace(place) {}
  TaskListVariant variant;
  bool inPlace;
};

// Reads the first `size` bytes from a heap block of exactly that size, so that any read past
// the end is an overread that AddressSanitizer reports. In place, the block is the bytes of
// a section read as the window reads one, and the reader's hold on it is let go before the
// tasks are looked at: they must hold it themselves.
ReadOutcome readList(ReadMode mode, const Bytes& blob,
                     std::size_t size = std::numeric_limits<std::size_t>::max(),
                     HandOffTasks tasks = {}) {
  size = std::min(size, blob.size());
  ReadOutcome out;
  out.tasks = std::move(tasks);
  if (mode.inPlace && size != 0) {
    static const std::string prefix = "VelmoraReaderTest_" + std::to_string(std::random_device{}()) + "_";
    static int sections = 0;
    const std::u16string name = platform::utf8ToUtf16(prefix + std::to_string(++sections));
    std::string error;
    const platform::OwnedSection section = platform::createSection(
        name, std::span<const std::uint8_t>(blob.data(), size), error);
    EXPECT_TRUE(section) << error;
    const TextBlockHold block(TextBlock::make(platform::mapSection(name)));
    EXPECT_NE(block.get(), nullptr);
    // Win32 may give the section's last page whole.
    if (block.get() == nullptr || block.get()->size() < size) return out;
    out.result = readTaskList(mode.variant, block.get()->data(), size, out.tasks, &out.header,
                              block.get());
    return out;
  }
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
  if (size != 0) std::memcpy(copy.get(), blob.data(), size);
  out.result = readTaskList(mode.variant, copy.get(), size, out.tasks, &out.header);
  return out;
}

void text(TaskListWriter& writer, std::string_view key, std::string_view value) {
  ASSERT_TRUE(writer.text(key, value)) << writer.error();
}

std::vector<std::u16string> urls(const HandOffTasks& tasks) {
  std::vector<std::u16string> out;
  for (const TaskRecord& task : tasks) out.push_back(task.url);
  return out;
}

std::string name(TaskListVariant variant) {
  return variant == TaskListVariant::utf16 ? "utf16" : "ansi";
}

class TaskListReaderTest : public ::testing::TestWithParam<ReadMode> {
 protected:
  TaskListVariant variant() const { return GetParam().variant; }
  TaskListWriter writer() const { return TaskListWriter(variant()); }

  ReadOutcome read(const Build& build) const {
    TaskListWriter w = writer();
    build(w);
    return readList(GetParam(), w.bytes());
  }

  // A one-task list of the given entries.
  TaskRecord one(const Build& entries) const {
    const ReadOutcome out = read([&](TaskListWriter& w) {
      w.beginTask();
      entries(w);
    });
    EXPECT_EQ(out.result, 1);
    return out.tasks.size() == 1 ? taskAt(out.tasks, 0) : TaskRecord{};
  }
};

// In place as the window reads a UTF-16 section, out of its own copy.
std::vector<ReadMode> readModes() {
  return {{TaskListVariant::utf16}, {TaskListVariant::ansi}, {TaskListVariant::utf16, true}};
}

INSTANTIATE_TEST_SUITE_P(BothVariants, TaskListReaderTest, ::testing::ValuesIn(readModes()),
                         [](const auto& instance) {
                           return name(instance.param.variant) +
                                  (instance.param.inPlace ? "InPlace" : "");
                         });

TEST(TaskListReader, ReadsTheOneTaskExamplesOfBothVariants) {
  const Bytes utf16 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                       0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0x55, 0, 0x52, 0, 0x4C, 0, 2, 0, 0, 0, 0x61, 0};
  const Bytes ansi = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0x55, 0x52, 0x4C, 1, 0, 0, 0, 0x61};
  for (const auto& [variant, blob] : {std::pair{TaskListVariant::utf16, utf16},
                                      std::pair{TaskListVariant::ansi, ansi}}) {
    const ReadOutcome out = readList(variant, blob);
    EXPECT_EQ(out.result, 1) << name(variant);
    ASSERT_EQ(out.tasks.size(), 1u) << name(variant);
    EXPECT_EQ(taskAt(out.tasks, 0).url, u"a") << name(variant);
    EXPECT_EQ(taskAt(out.tasks, 0).specialType, 1) << name(variant);
  }
}

TEST_P(TaskListReaderTest, HandsTheHeaderOutAndAppendsAfterWhatTheQueueHolds) {
  TaskListWriter w = writer();
  w.setHeaderWords(1, 2, 0xFFFFFFFF, 4);
  w.setSkipOriginTest(7);
  w.beginTask();
  text(w, "URL", "new");
  TaskRecord held;
  held.url = u"earlier";
  const HandOffTasks earlier{held};
  const ReadOutcome out = readList(GetParam(), w.bytes(), w.size(), earlier);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.header.skipOriginTest, 1);
  EXPECT_EQ(std::vector<std::uint32_t>(out.header.words, out.header.words + 4),
            (std::vector<std::uint32_t>{1, 2, 0xFFFFFFFF, 4}));
  EXPECT_EQ(urls(out.tasks), (std::vector<std::u16string>{u"earlier", u"new"}));

  const ReadOutcome tooShort = readList(GetParam(), w.bytes(), 23);
  EXPECT_EQ(tooShort.result, 0);
  EXPECT_TRUE(tooShort.tasks.empty());
  EXPECT_EQ(tooShort.header.skipOriginTest, static_cast<std::int32_t>(untouched));
  EXPECT_EQ(tooShort.header.words[0], untouched);
}

TEST_P(TaskListReaderTest, ReturnsATaskCountOfZeroOrLessWithoutReadingTasks) {
  for (const std::int32_t count : {0, -3}) {
    const ReadOutcome out = read([&](TaskListWriter& w) {
      w.setTaskCount(count);
      w.setHeaderWords(9, 0, 0, 0);
      // Whatever follows is not looked at, a malformed entry included.
      w.beginTask();
      w.rawEntry("URL");
      w.rawWord(90000);
    });
    EXPECT_EQ(out.result, count);
    EXPECT_TRUE(out.tasks.empty()) << count;
    EXPECT_EQ(out.header.words[0], 9u) << count;
  }
}

TEST_P(TaskListReaderTest, CarriesTextKeysOverAndStartsRawKeysAfresh) {
  const ReadOutcome out = read([](TaskListWriter& w) {
    w.beginTask();
    text(w, "URL", "u1");
    text(w, "FILENAME", "f.txt");
    text(w, "COOKIE", "c=1");
    w.taskOption(7);
    w.receivedData(Bytes{1, 2, 3});
    w.beginTask();
    text(w, "URL", "u2");
    w.beginTask();  // no entries at all
    w.beginTask();
    w.setEntryCount(-1);  // none either
    w.beginTask();
    text(w, "COOKIE", "");  // clears what the earlier tasks gave
    w.taskOption(2);
  });
  ASSERT_EQ(out.result, 5);
  ASSERT_EQ(out.tasks.size(), 5u);
  struct Expected {
    std::u16string url, fileName, cookie;
    std::int32_t specialType, receivedBytes;
  };
  const Expected expected[] = {
      {u"u1", u"f.txt", u"c=1", 18, 3},
      {u"u2", u"f.txt", u"c=1", 5, 0},
      {u"u2", u"f.txt", u"c=1", 5, 0},
      {u"u2", u"f.txt", u"c=1", 5, 0},
      {u"u2", u"f.txt", u"", 5, 0},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const TaskRecord& task = taskAt(out.tasks, i);
    EXPECT_EQ(task.url, expected[i].url) << "task " << i;
    EXPECT_EQ(task.fileName, expected[i].fileName) << "task " << i;
    EXPECT_EQ(task.cookie, expected[i].cookie) << "task " << i;
    EXPECT_EQ(task.specialType, expected[i].specialType) << "task " << i;
    EXPECT_EQ(task.recvDataSize(), expected[i].receivedBytes) << "task " << i;
  }
}

TEST_P(TaskListReaderTest, AFirstTaskWithoutEntriesHasEmptyTexts) {
  const ReadOutcome out = read([](TaskListWriter& w) { w.beginTask(); });
  ASSERT_EQ(out.tasks.size(), 1u);
  EXPECT_EQ(taskAt(out.tasks, 0).url, u"");
  EXPECT_EQ(taskAt(out.tasks, 0).fileName, u"");
  EXPECT_EQ(taskAt(out.tasks, 0).specialType, 1);
}

TEST_P(TaskListReaderTest, MatchesKeysByTheirUpperCaseLettersOnly) {
  struct Case {
    const char* name;
    Build entries;
    std::u16string url;
    std::u16string fileName;
  };
  const Case cases[] = {
      {"the same key twice", [](auto& w) { text(w, "URL", "a"); text(w, "URL", "b"); }, u"b"},
      {"lower case", [](auto& w) { text(w, "url", "x"); }, u"x"},
      {"mixed case", [](auto& w) { text(w, "uRl", "y"); }, u"y"},
      {"a trailing blank", [](auto& w) { text(w, "URL ", "z"); }, u""},
      {"a leading blank", [](auto& w) { text(w, " URL", "z"); }, u""},
      {"a key cut at its NUL", [](auto& w) { text(w, std::string("URL\0xy", 6), "n"); }, u"n"},
      {"an unknown key takes a text field",
       [](auto& w) { text(w, "PROTOCOLINFO2", "zz"); text(w, "URL", "after"); }, u"after"},
      {"TaskOption takes a bare integer",
       [](auto& w) {
         w.rawEntry("TaskOption");
         w.rawWord(2);
         text(w, "FILENAME", "f");
         text(w, "URL", "ok");
       },
       u"ok", u"f"},
      {"a value cut at its NUL",
       [](auto& w) { text(w, "URL", std::string("ab\0cd", 5)); text(w, "FILENAME", "g"); },
       u"ab", u"g"},
  };
  for (const Case& c : cases) {
    const TaskRecord task = one(c.entries);
    EXPECT_EQ(task.url, c.url) << c.name;
    EXPECT_EQ(task.fileName, c.fileName) << c.name;
  }
}

// The keys the module does not keep are read past among the others.
TEST_P(TaskListReaderTest, FillsEveryFieldFromItsKey) {
  const TaskRecord task = one([](TaskListWriter& w) {
    text(w, "URL", "http://h/x");
    text(w, "FILENAME", "x.bin");
    text(w, "REFERURL", "http://h/");
    text(w, "COOKIE", "k=v");
    text(w, "STATCLICK", "otherup");
    text(w, "BROWSER", "agent.exe");
    text(w, "CHARSET", "utf-8");
    text(w, "COMMENTS", "note");
    text(w, "CID", "c1");
    text(w, "STATURL", "http://s/");
    text(w, "PATH", "C:\\downloads");
    text(w, "ONLYFROMORIGIN", "1");
    text(w, "ORIGINTHREADCOUNT", "4");
    text(w, "TICKCOUNT", "123456");
    text(w, "VELMORAEXIST", "-1");
    w.protocolInfo(Bytes(protocolInfoBytes, 0x11));
  });
  EXPECT_EQ(task.url, u"http://h/x");
  EXPECT_EQ(task.fileName, u"x.bin");
  EXPECT_EQ(task.referer, u"http://h/");
  EXPECT_EQ(task.cookie, u"k=v");
  EXPECT_EQ(task.statClick, u"otherup");
  EXPECT_EQ(task.browser, u"agent.exe");
  EXPECT_EQ(task.specialType, 1);
  if (platform::isStandIn) {
    EXPECT_EQ(task.socketHandle(), platform::invalidSocket);
  }
}

TEST_P(TaskListReaderTest, TrimsWhiteSpaceAroundValues) {
  const TaskRecord task = one([](TaskListWriter& w) {
    text(w, "URL", " \t\r\n\v\fhttp://h/a b\r\n");
    text(w, "COOKIE", "\x1F" "c ");  // U+001F is no white space
    text(w, "REFERURL", " \t ");
  });
  EXPECT_EQ(task.url, u"http://h/a b");
  EXPECT_EQ(task.cookie, u"\x1F" "c");
  EXPECT_EQ(task.referer, u"");
}

TEST(TaskListReaderUtf16, TrimsTheWhiteSpaceOfThePlatformsSpaceClass) {
  TaskListWriter w(TaskListVariant::utf16);
  w.beginTask();
  ASSERT_TRUE(w.text(u"URL", u"\u00A0\u0085\u3000\u2003x\u2028\u00A0"));
  ASSERT_TRUE(w.text(u"COOKIE", u"\u200Bc\uFEFF"));  // neither is white space
  const ReadOutcome out = readList(TaskListVariant::utf16, w.bytes());
  ASSERT_EQ(out.tasks.size(), 1u);
  EXPECT_EQ(taskAt(out.tasks, 0).url, u"x");
  EXPECT_EQ(taskAt(out.tasks, 0).cookie, u"\u200Bc\uFEFF");
}

TEST(TaskListReaderUtf16, TakesTheOddLastByteAsAUnitOfItsOwn) {
  TaskListWriter w(TaskListVariant::utf16);
  w.beginTask();
  w.rawEntry("URL");
  w.rawWord(3);
  w.rawBytes(Bytes{0x41, 0x00, 0x42});
  const ReadOutcome out = readList(TaskListVariant::utf16, w.bytes());
  ASSERT_EQ(out.tasks.size(), 1u);
  EXPECT_EQ(taskAt(out.tasks, 0).url, u"AB");
}

TEST(TaskListReaderAnsi, ConvertsBytesBeyondAsciiFromTheCodePage) {
  if (!platform::isStandIn) GTEST_SKIP() << "the stand-in's code page is Windows-1252";
  TaskListWriter w(TaskListVariant::ansi);
  w.beginTask();
  ASSERT_TRUE(w.text("URL", "\xA0http://h/caf\xE9\x85\xA0"));  // 0x85 is an ellipsis here
  ASSERT_TRUE(w.text("UR\xC9", "not the url key"));
  const ReadOutcome out = readList(TaskListVariant::ansi, w.bytes());
  ASSERT_EQ(out.tasks.size(), 1u);
  EXPECT_EQ(taskAt(out.tasks, 0).url, u"http://h/caf\u00E9\u2026");
}

TEST_P(TaskListReaderTest, CleansFileNames) {
  struct Case {
    const char* value;
    std::u16string fileName;
  };
  const Case cases[] = {
      {"a:b?.txt", u"ab.txt"},
      {"a\\*b", u"a\\b"},
      {"a\\b", u"ab"},
      {"name.txt\\", u"name.txt"},
      {"\"<a>|/b*\"", u"ab"},
      {":", u""},
      {"  spaced name.txt ", u"spaced name.txt"},
  };
  for (const Case& c : cases) {
    const TaskRecord task = one([&](TaskListWriter& w) {
      text(w, "FILENAME", c.value);
      w.taskOption(0x7FFFFFFF);
    });
    EXPECT_EQ(task.fileName, c.fileName) << c.value;
  }
}

// What a sender writes for the manager's own use, texts and numbers, is checked like any
// text and then read past: a value within bounds changes nothing, one beyond them is as
// malformed as anywhere else.
TEST_P(TaskListReaderTest, ReadsPastTheKeysItDoesNotKeep) {
  const char* const keys[] = {"CHARSET",        "COMMENTS",          "CID",
                              "STATURL",        "PATH",              "ONLYFROMORIGIN",
                              "ORIGINTHREADCOUNT", "TICKCOUNT",       "VELMORAEXIST",
                              "tickCount"};
  const TaskRecord plain = one([](TaskListWriter& w) { text(w, "URL", "http://h/a"); });
  for (const char* key : keys) {
    for (const char* value : {"3000000000", " 42abc", "utf-8", ""}) {
      const ReadOutcome out = read([&](TaskListWriter& w) {
        w.beginTask();
        text(w, key, value);
        text(w, "URL", "http://h/a");
      });
      ASSERT_EQ(out.result, 1) << key << ' ' << value;
      const TaskRecord& task = taskAt(out.tasks, 0);
      EXPECT_EQ(task.url, plain.url) << key;
      EXPECT_EQ(task.cookie, u"") << key;
      EXPECT_EQ(task.specialType, plain.specialType) << key;
    }
    const ReadOutcome tooLong = read([&](TaskListWriter& w) {
      w.beginTask();
      w.rawEntry(key);
      w.rawWord(maxTaskListTextBytes + 1);
      w.rawBytes(Bytes(maxTaskListTextBytes + 1, 'x'));
      text(w, "URL", "http://h/a");
    });
    EXPECT_EQ(tooLong.result, 0) << key;
    EXPECT_TRUE(tooLong.tasks.empty()) << key;
  }
}

TEST_P(TaskListReaderTest, DecidesTheSpecialTypeOfEachTask) {
  const Bytes tenBytes(10, 0x42);
  struct Case {
    const char* name;
    Build build;
    std::vector<std::int32_t> specialTypes;
  };
  const Case cases[] = {
      {"iexplore.exe in capitals",
       [](auto& w) { w.beginTask(); text(w, "ORIGINEXPLORER", "IEXPLORE.EXE"); }, {0}},
      {"a longer value that begins with iexplore.exe",
       [](auto& w) { w.beginTask(); text(w, "ORIGINEXPLORER", " iexplore.exe -x"); }, {0}},
      {"the origin test skipped",
       [](auto& w) {
         w.setSkipOriginTest(1);
         w.beginTask();
         text(w, "ORIGINEXPLORER", "iexplore.exe");
       },
       {1}},
      {"eight characters only",
       [](auto& w) { w.beginTask(); text(w, "ORIGINEXPLORER", "iexplore"); }, {1}},
      {"another program", [](auto& w) { w.beginTask(); text(w, "ORIGINEXPLORER", "agent.exe"); },
       {1}},
      {"received bytes on the second of two tasks",
       [&](auto& w) {
         w.beginTask();
         w.beginTask();
         w.receivedData(tenBytes);
       },
       {5, 18}},
      {"a count of 0 on the second of two tasks",
       [](auto& w) {
         w.beginTask();
         w.beginTask();
         w.receivedData({});
       },
       {5, 5}},
      {"a second count of 0 replaces the first",
       [&](auto& w) {
         w.beginTask();
         w.receivedData(tenBytes);
         w.receivedData({});
       },
       {1}},
      {"received bytes outrank the origin",
       [&](auto& w) {
         w.beginTask();
         text(w, "ORIGINEXPLORER", "iexplore.exe");
         w.receivedData(tenBytes);
       },
       {18}},
      {"the origin counts in single-task lists only",
       [](auto& w) {
         w.beginTask();
         text(w, "ORIGINEXPLORER", "iexplore.exe");
         w.beginTask();
       },
       {5, 5}},
  };
  for (const Case& c : cases) {
    const ReadOutcome out = read(c.build);
    std::vector<std::int32_t> got;
    for (const TaskRecord& task : out.tasks) got.push_back(task.specialType);
    EXPECT_EQ(got, c.specialTypes) << c.name;
  }
}

TEST_P(TaskListReaderTest, KeepsOneCopyOfReceivedBytesThatQueuedCopiesShare) {
  Bytes first(1000);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes second = {9, 8, 7};
  ReadOutcome out = read([&](TaskListWriter& w) {
    w.beginTask();
    w.receivedData(first);
    w.beginTask();
    w.receivedData(first);
    w.receivedData(second);  // replaces the first
  });
  ASSERT_EQ(out.tasks.size(), 2u);
  ASSERT_TRUE(taskAt(out.tasks, 0).recvData);
  EXPECT_EQ(Bytes(taskAt(out.tasks, 0).recvData->begin(), taskAt(out.tasks, 0).recvData->end()), first);
  ASSERT_TRUE(taskAt(out.tasks, 1).recvData);
  EXPECT_EQ(Bytes(taskAt(out.tasks, 1).recvData->begin(), taskAt(out.tasks, 1).recvData->end()), second);

  const HandOffTasks copies = out.tasks;
  EXPECT_EQ(taskAt(copies, 0).recvData.get(), taskAt(out.tasks, 0).recvData.get());
  out.tasks.clear();
  EXPECT_EQ(Bytes(taskAt(copies, 0).recvData->begin(), taskAt(copies, 0).recvData->end()), first);
  EXPECT_EQ(taskAt(copies, 0).recvData.use_count(), 1);
}

// Each case is the middle task of three; a malformed one stops the read after the first.
TEST_P(TaskListReaderTest, AcceptsEveryLimitAtItsEdgeAndStopsOnePastIt) {
  const auto field = [](TaskListWriter& w, std::uint32_t count) {
    w.rawWord(count);
    w.rawBytes(Bytes(count, 'x'));
  };
  struct Case {
    const char* name;
    Build entry;
    bool accepted;
  };
  const Case cases[] = {
      {"a value of 8192 bytes", [&](auto& w) { w.rawEntry("COMMENTS"); field(w, 8192); }, true},
      {"a value of 8193 bytes", [&](auto& w) { w.rawEntry("COMMENTS"); field(w, 8193); }, false},
      {"a value of 9000 bytes", [&](auto& w) { w.rawEntry("URL"); field(w, 9000); }, false},
      {"a key of 8192 bytes",
       [&](auto& w) { w.countEntry(); field(w, 8192); field(w, 0); }, true},
      {"a key of 8193 bytes",
       [&](auto& w) { w.countEntry(); field(w, 8193); field(w, 0); }, false},
      {"a negative text count", [&](auto& w) { w.rawEntry("URL"); w.rawWord(0xFFFFFFFF); },
       false},
      {"received data of 52,428,800 bytes",
       [&](auto& w) { w.rawEntry("RECVDATA"); field(w, 52'428'800); }, true},
      {"received data of 52,428,801 bytes",
       [&](auto& w) { w.rawEntry("RECVDATA"); field(w, 52'428'801); }, false},
      {"a negative received-data count",
       [&](auto& w) { w.rawEntry("RECVDATA"); w.rawWord(0x80000000); }, false},
      {"a protocol record of 628 bytes",
       [&](auto& w) { w.rawEntry("PROTOCOLINFO"); field(w, 628); }, true},
      {"a protocol size of 627",
       [&](auto& w) {
         w.rawEntry("PROTOCOLINFO");
         w.rawWord(627);
         w.rawBytes(Bytes(629, 0));
       },
       false},
      {"a protocol size of 629",
       [&](auto& w) { w.rawEntry("PROTOCOLINFO"); field(w, 629); }, false},
  };
  for (const Case& c : cases) {
    const ReadOutcome out = read([&](TaskListWriter& w) {
      w.beginTask();
      text(w, "URL", "first");
      w.beginTask();
      text(w, "URL", "second");
      c.entry(w);
      w.beginTask();
      text(w, "URL", "third");
    });
    if (c.accepted) {
      EXPECT_EQ(out.result, 3) << c.name;
      EXPECT_EQ(urls(out.tasks), (std::vector<std::u16string>{u"first", u"second", u"third"}))
          << c.name;
    } else {
      EXPECT_EQ(out.result, 0) << c.name;
      EXPECT_EQ(urls(out.tasks), std::vector<std::u16string>{u"first"}) << c.name;
    }
  }
}

TEST_P(TaskListReaderTest, StopsAtAProtocolRecordThatTheBlobCutsShort) {
  const ReadOutcome out = read([](TaskListWriter& w) {
    w.beginTask();
    text(w, "URL", "first");
    w.beginTask();
    w.rawEntry("PROTOCOLINFO");
    w.rawWord(628);
    w.rawBytes(Bytes(100, 0));
  });
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(urls(out.tasks), std::vector<std::u16string>{u"first"});
}

TEST_P(TaskListReaderTest, StopsWhereverTheBlobEndsAndKeepsTheTasksBefore) {
  TaskListWriter w = writer();
  w.setHeaderWords(5, 6, 7, 8);
  std::vector<std::size_t> taskEnds;
  w.beginTask();
  text(w, "URL", "one");
  text(w, "COOKIE", "c");
  w.taskOption(2);
  w.receivedData(Bytes{1, 2, 3, 4, 5});
  w.protocolInfo(Bytes(protocolInfoBytes, 0x33));
  taskEnds.push_back(w.size());
  w.beginTask();
  text(w, "FILENAME", "f");
  w.receivedData({});
  taskEnds.push_back(w.size());
  w.beginTask();
  text(w, "URL", "three");
  taskEnds.push_back(w.size());
  const std::vector<std::u16string> allUrls = {u"one", u"one", u"three"};

  for (std::size_t size = 0; size <= w.size(); ++size) {
    const ReadOutcome out = readList(GetParam(), w.bytes(), size);
    const auto complete = static_cast<std::size_t>(
        std::count_if(taskEnds.begin(), taskEnds.end(), [&](std::size_t end) { return end <= size; }));
    EXPECT_EQ(out.result, size == w.size() ? 3 : 0) << "size " << size;
    EXPECT_EQ(urls(out.tasks),
              std::vector<std::u16string>(allUrls.begin(), allUrls.begin() + complete))
        << "size " << size;
    EXPECT_EQ(out.header.words[0], size < taskListHeaderSize ? untouched : 5u) << "size " << size;
  }
}

// The list that carries six texts of the largest size over to every later task: the
// records share them, so the whole list costs what its first task costs.
TEST_P(TaskListReaderTest, RecordsShareTheTextsTheyCarryOver) {
  constexpr int laterTasks = 3000;
  const std::vector<std::string> keys = {"URL",      "COOKIE",  "REFERURL",
                                         "FILENAME", "BROWSER", "STATCLICK"};
  const std::size_t units =
      variant() == TaskListVariant::utf16 ? maxTaskListTextBytes / 2 : maxTaskListTextBytes;
  const ReadOutcome out = read([&](TaskListWriter& w) {
    w.beginTask();
    for (const std::string& key : keys) {
      text(w, key, std::string(units, key[0]));
    }
    for (int i = 0; i < laterTasks; ++i) w.beginTask();
  });
  ASSERT_EQ(out.result, laterTasks + 1);
  ASSERT_EQ(out.tasks.size(), static_cast<std::size_t>(laterTasks + 1));
  const TaskRecord& first = out.tasks.front();
  EXPECT_EQ(first.fileName.size(), units);
  EXPECT_EQ(testing::storedBytes(out.tasks), keys.size() * units * sizeof(char16_t));
  // The later tasks change nothing: one record serves the whole list, and the room taken
  // for a record a task is given back.
  EXPECT_EQ(out.tasks.runs().size(), 1u);
  EXPECT_EQ(out.tasks.runs().capacity(), 1u);
  for (const TaskRecord& task : out.tasks) {
    for (auto field : {&TaskRecord::url, &TaskRecord::cookie, &TaskRecord::referer,
                       &TaskRecord::fileName, &TaskRecord::browser, &TaskRecord::statClick}) {
      ASSERT_EQ((task.*field).identity(), (first.*field).identity());
    }
  }
}

// Texts read in place are recorded in chunks of more than one size; a text copied out of
// any of them holds what it was read from after the list and its reader's hold are gone.
TEST_P(TaskListReaderTest, TextsOfAnyTaskOutliveTheListTheyCameFrom) {
  constexpr int tasks = 6000;
  const auto url = [](int i) { return "http://chunks/" + std::to_string(i); };
  std::vector<SharedText> kept;
  {
    const ReadOutcome out = read([&](TaskListWriter& w) {
      for (int i = 0; i < tasks; ++i) {
        w.beginTask();
        text(w, "URL", url(i));
      }
    });
    ASSERT_EQ(out.result, tasks);
    for (int i : {0, 254, 255, 256, 4400, tasks - 1}) kept.push_back(taskAt(out.tasks, i).url);
  }
  std::size_t n = 0;
  for (int i : {0, 254, 255, 256, 4400, tasks - 1}) {
    EXPECT_EQ(kept[n++], platform::utf8ToUtf16(url(i))) << "task " << i;
  }
}

// A task that changes nothing is one more task of the run before it; any change, even one
// that only drops what the task before had for itself, starts a run.
TEST_P(TaskListReaderTest, KeepsOneRecordForEachRunOfEqualTasks) {
  const ReadOutcome out = read([](TaskListWriter& w) {
    w.beginTask();
    text(w, "URL", "a");
    text(w, "FILENAME", "f");
    w.taskOption(2);  // concerns the manager only: changes nothing
    w.beginTask();
    w.beginTask();
    w.beginTask();
    text(w, "UNKNOWNKEY", "v");  // an entry the reader ignores changes nothing
    w.beginTask();
    text(w, "URL", "b");
    w.beginTask();
    w.beginTask();
    text(w, "URL", "b");  // the same value given again: equal tasks, stored apart
    w.beginTask();
    w.receivedData(Bytes{1, 2, 3});
    w.beginTask();  // without the bytes: a new run
    w.beginTask();
  });
  ASSERT_EQ(out.result, 10);
  ASSERT_EQ(out.tasks.size(), 10u);
  std::vector<std::uint32_t> ends;
  for (const HandOffTasks::Run& run : out.tasks.runs()) ends.push_back(run.end);
  EXPECT_EQ(ends, (std::vector<std::uint32_t>{4, 6, 7, 8, 10}));
  struct Expected {
    std::u16string url;
    std::int32_t specialType, receivedBytes;
  };
  const Expected expected[] = {
      {u"a", 5, 0}, {u"a", 5, 0}, {u"a", 5, 0}, {u"a", 5, 0}, {u"b", 5, 0},
      {u"b", 5, 0}, {u"b", 5, 0}, {u"b", 18, 3}, {u"b", 5, 0}, {u"b", 5, 0},
  };
  std::size_t i = 0;
  for (const TaskRecord& task : out.tasks) {
    EXPECT_EQ(task.url, expected[i].url) << "task " << i;
    EXPECT_EQ(task.fileName, u"f") << "task " << i;
    EXPECT_EQ(task.specialType, expected[i].specialType) << "task " << i;
    EXPECT_EQ(task.recvDataSize(), expected[i].receivedBytes) << "task " << i;
    EXPECT_EQ(&taskAt(out.tasks, i), &task) << "task " << i;
    ++i;
  }
}

TEST_P(TaskListReaderTest, ReadsAtMostTheTaskLimit) {
  const struct {
    const char* name;
    std::int32_t claimed;
    std::int32_t present;
    std::int32_t result;
    std::size_t tasks;
  } cases[] = {
      {"at the limit", maxTaskListTasks, maxTaskListTasks, maxTaskListTasks,
       static_cast<std::size_t>(maxTaskListTasks)},
      {"one over the limit", maxTaskListTasks + 1, maxTaskListTasks + 1, 0,
       static_cast<std::size_t>(maxTaskListTasks)},
      {"the largest claim, few tasks", 0x7fffffff, 3, 0, 3},
  };
  for (const auto& c : cases) {
    const ReadOutcome out = read([&](TaskListWriter& w) {
      w.beginTask();
      text(w, "URL", "u");
      for (std::int32_t i = 1; i < c.present; ++i) w.beginTask();
      w.setTaskCount(c.claimed);
    });
    EXPECT_EQ(out.result, c.result) << c.name;
    EXPECT_EQ(out.tasks.size(), c.tasks) << c.name;
    if (!out.tasks.empty()) {
      EXPECT_EQ(out.tasks.back().url, u"u") << c.name;
    }
  }
}

}  // namespace
}  // namespace velmora
