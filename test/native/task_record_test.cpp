#include <gtest/gtest.h>

#include <string>

#include "tasks/task_record.h"

namespace velmora {
namespace {

TEST(TaskRecord, UrlSetterTrimsOnlyTrailingLineEnds) {
  struct Case {
    std::u16string input;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"a\r\n", u"a"},
      {u"a\r\n\r\n", u"a"},
      {u"\n\n\n", u""},
      {u"a\nb", u"a\nb"},
      {u" a b \r", u" a b "},
      {std::u16string(u"a\r\0b\n", 5), u"a"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    TaskRecord record;
    setUrl(record, c.input);
    EXPECT_EQ(record.url, c.expected) << "case of length " << c.input.size();
  }
}

TEST(TaskRecord, TextSettersStopAtNul) {
  TaskRecord record;
  setText(record.cookie, std::u16string(u"k=v\0rest", 8));
  EXPECT_EQ(record.cookie, u"k=v");
}

TEST(TaskRecord, FreshRecordHoldsInitialValues) {
  const TaskRecord record;
  EXPECT_EQ(record.socketHandle(), platform::invalidSocket);
  EXPECT_EQ(record.recvDataSize(), 0);
  EXPECT_TRUE(record.url.empty() && record.fileName.empty() && record.statClick.empty());
  EXPECT_EQ(record.specialType, 0);
}

TEST(TaskQueue, CopiesShareReceivedBytesUntilTheLastHolderLetsGo) {
  std::weak_ptr<const ReceivedBytes> watch;
  TaskQueue queue;
  {
    TaskRecord record;
    auto bytes = std::make_shared<const ReceivedBytes>(ReceivedBytes{1, 2, 3});
    watch = bytes;
    record.recvData = std::move(bytes);
    queue.push_back(record);
    queue.push_back(record);
  }
  // The record it was copied from is gone; the copies still read the bytes.
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(queue[0].recvData.get(), queue[1].recvData.get());
  EXPECT_EQ(*queue[1].recvData, (ReceivedBytes{1, 2, 3}));
  queue.erase(queue.begin());
  EXPECT_FALSE(watch.expired());
  queue.clear();
  EXPECT_TRUE(watch.expired());
}

TEST(TaskQueue, KeepsAppendOrder) {
  TaskQueue queue;
  queue.push_back(makeLinkRecord(u"first", u"otherup", u"ShellOpen"));
  queue.push_back(makeLinkRecord(u"second\r\n", u"Ed2k", u"ShellOpen"));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].url, u"first");
  EXPECT_EQ(queue[1].url, u"second");
  EXPECT_EQ(queue[1].statClick, u"Ed2k");
}

}  // namespace
}  // namespace velmora
