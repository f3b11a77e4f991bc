#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tasks/task_record.h"
#include "test_support.h"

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

TEST(HandOffTasks, CopiesShareReceivedBytesUntilTheLastHolderLetsGo) {
  std::weak_ptr<const ReceivedBytes> watch;
  HandOffTasks queue;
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
  EXPECT_EQ(taskAt(queue, 0).recvData.get(), taskAt(queue, 1).recvData.get());
  EXPECT_EQ(*taskAt(queue, 1).recvData, (ReceivedBytes{1, 2, 3}));
  queue.clear();
  EXPECT_TRUE(watch.expired());
}

TEST(HandOffTasks, KeepsAppendOrder) {
  HandOffTasks queue;
  queue.push_back(makeLinkRecord(u"first", u"otherup", u"ShellOpen"));
  queue.push_back(makeLinkRecord(u"second\r\n", u"Ed2k", u"ShellOpen"));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(taskAt(queue, 0).url, u"first");
  EXPECT_EQ(taskAt(queue, 1).url, u"second");
  EXPECT_EQ(taskAt(queue, 1).statClick, u"Ed2k");
}

std::vector<std::u16string> urlsOf(const HandOffTasks& queue) {
  std::vector<std::u16string> out;
  for (const TaskRecord& task : queue) out.push_back(task.url);
  return out;
}

// a a a b c c c c: three runs, the first and the last repeated.
HandOffTasks threeRuns() {
  HandOffTasks queue;
  queue.push_back(makeLinkRecord(u"a", u"", u""));
  queue.repeatLast();
  queue.repeatLast();
  queue.push_back(makeLinkRecord(u"b", u"", u""));
  TaskRecord c = makeLinkRecord(u"c", u"", u"");
  queue.push_back(std::move(c));
  for (int i = 0; i < 3; ++i) queue.repeatLast();
  return queue;
}

TEST(HandOffTasks, WalksAndIndexesEveryTaskOfEachRunInOrder) {
  const HandOffTasks queue = threeRuns();
  const std::vector<std::u16string> expected = {u"a", u"a", u"a", u"b", u"c", u"c", u"c", u"c"};
  ASSERT_EQ(queue.size(), expected.size());
  EXPECT_FALSE(queue.empty());
  EXPECT_EQ(queue.runs().size(), 3u);
  EXPECT_EQ(urlsOf(queue), expected);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(queue.begin(), queue.end())), queue.size());
  // Every index, the first and last of each run among them, finds its run's record.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(taskAt(queue, i).url, expected[i]) << "task " << i;
    EXPECT_EQ(&taskAt(queue, i), &queue.runs()[i < 3 ? 0 : i < 4 ? 1 : 2].record) << "task " << i;
  }
  EXPECT_EQ(queue.front().url, u"a");
  EXPECT_EQ(queue.back().url, u"c");
  // The iterator yields one record for all the tasks of its run.
  auto task = queue.begin();
  const TaskRecord* first = &*task++;
  EXPECT_EQ(&*task, first);
  EXPECT_EQ(task->url, u"a");
}

TEST(HandOffTasks, PushBackStartsARunAndRepeatLastExtendsIt) {
  HandOffTasks queue;
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.begin(), queue.end());
  const TaskRecord record = makeLinkRecord(u"same", u"", u"");
  queue.push_back(record);
  queue.repeatLast();
  // An equal record pushed is a task of its own: only repeatLast adds to a run.
  queue.push_back(record);
  queue.repeatLast();
  queue.repeatLast();
  EXPECT_EQ(queue.size(), 5u);
  ASSERT_EQ(queue.runs().size(), 2u);
  EXPECT_EQ(queue.runs()[0].end, 2u);
  EXPECT_EQ(queue.runs()[1].end, 5u);
  EXPECT_EQ(urlsOf(queue), std::vector<std::u16string>(5, u"same"));
  queue.clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.size(), 0u);
}

TEST(HandOffTasks, ALongRunIsOneRecordHoweverManyTasksItHas) {
  constexpr std::size_t tasks = 100001;
  std::weak_ptr<SharedSocket> socket;
  HandOffTasks queue{makeLinkRecord(u"first", u"", u"")};
  {
    TaskRecord record = makeLinkRecord(u"long", u"", u"");
    record.socket = std::make_shared<SharedSocket>(platform::invalidSocket);
    socket = record.socket;
    queue.push_back(std::move(record));
  }
  for (std::size_t i = 2; i < tasks; ++i) queue.repeatLast();
  queue.push_back(makeLinkRecord(u"last", u"", u""));
  EXPECT_EQ(queue.size(), tasks + 1);
  EXPECT_EQ(queue.runs().size(), 3u);
  EXPECT_EQ(socket.use_count(), 1);  // the run holds its connection once
  EXPECT_EQ(taskAt(queue, 0).url, u"first");
  EXPECT_EQ(taskAt(queue, 1).url, u"long");
  EXPECT_EQ(taskAt(queue, tasks - 1).url, u"long");
  EXPECT_EQ(taskAt(queue, tasks).url, u"last");
  std::size_t walked = 0;
  for (const TaskRecord& task : queue) walked += task.url == u"long";
  EXPECT_EQ(walked, tasks - 1);
  // A copy shares the runs' records; the connection closes with the last holder.
  HandOffTasks copy = queue;
  EXPECT_EQ(copy.size(), queue.size());
  EXPECT_EQ(taskAt(copy, 5).socket.get(), taskAt(queue, 5).socket.get());
  queue.clear();
  EXPECT_FALSE(socket.expired());
  copy.clear();
  EXPECT_TRUE(socket.expired());
}

TEST(HandOffTasks, SameRecordMeansCopiesOfOneRecord) {
  const TaskRecord record = makeLinkRecord(u"u", u"label", u"sender");
  const TaskRecord copy = record;
  EXPECT_TRUE(sameRecord(record, copy));
  EXPECT_TRUE(sameRecord(TaskRecord{}, TaskRecord{}));
  // Equal texts stored apart are not the same record, nor are records that differ in one
  // number, connection or block of received bytes.
  EXPECT_FALSE(sameRecord(record, makeLinkRecord(u"u", u"label", u"sender")));
  TaskRecord other = record;
  other.specialType = 18;
  EXPECT_FALSE(sameRecord(record, other));
  other = record;
  other.socket = std::make_shared<SharedSocket>(platform::invalidSocket);
  EXPECT_FALSE(sameRecord(record, other));
  other = record;
  other.recvData = std::make_shared<const ReceivedBytes>(ReceivedBytes{1});
  EXPECT_FALSE(sameRecord(record, other));
  other = record;
  other.fileName = u"p";
  EXPECT_FALSE(sameRecord(record, other));
}

}  // namespace
}  // namespace velmora
