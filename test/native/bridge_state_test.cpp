#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_wake_up.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::FakeBridge;

HandOffTasks linkTasks(std::initializer_list<std::u16string_view> urls) {
  HandOffTasks tasks;
  for (std::u16string_view url : urls) tasks.push_back(makeLinkRecord(url, u"otherup", u"ShellOpen"));
  return tasks;
}

// Everything that waits is taken by one delivery, each hand-off whole and in order; what
// a delivery took is not taken again.
TEST(BridgeState, ADeliveryTakesEveryWaitingHandOffOnce) {
  FakeBridge bridge;
  BridgeState& state = bridge.state;
  EXPECT_TRUE(takeWaitingHandOffs(state).empty());
  EXPECT_TRUE(takeWaitingCommandLines(state).empty());
  EXPECT_FALSE(takeWaitingRightClick(state));

  handOverTasks(state, linkTasks({u"a"}));
  handOverTasks(state, {});  // a hand-off without tasks changes nothing and wakes nobody
  handOverTasks(state, linkTasks({u"b", u"c"}));
  handOverCommandLine(state, std::nullopt);  // nothing received yet: the empty text
  handOverCommandLine(state, u"one");
  handOverCommandLine(state, std::nullopt);
  handOverRightClick(state, 1, 2);
  handOverRightClick(state, -1, 5);
  EXPECT_TRUE(anyWaiting(state, Channel::newTask));

  const auto handOffs = takeWaitingHandOffs(state);
  ASSERT_EQ(handOffs.size(), 2u);
  EXPECT_EQ(handOffs[0].size(), 1u);
  EXPECT_EQ(taskAt(handOffs[0], 0).url, u"a");
  ASSERT_EQ(handOffs[1].size(), 2u);
  EXPECT_EQ(taskAt(handOffs[1], 1).url, u"c");
  const auto commandLines = takeWaitingCommandLines(state);
  EXPECT_EQ(std::vector<std::u16string>(commandLines.begin(), commandLines.end()),
            (std::vector<std::u16string>{u"", u"one", u"one"}));
  EXPECT_EQ(takeWaitingRightClick(state), std::make_optional(std::make_pair(-1, 5)));

  EXPECT_TRUE(takeWaitingHandOffs(state).empty());
  EXPECT_TRUE(takeWaitingCommandLines(state).empty());
  EXPECT_FALSE(takeWaitingRightClick(state));
  EXPECT_FALSE(anyWaiting(state, Channel::newTask));
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 2);
  EXPECT_EQ(bridge.wakeUp.of(Channel::commandLine), 3);
  EXPECT_EQ(bridge.wakeUp.of(Channel::rightClick), 2);
}

// Past the bounds the oldest hand-offs go, whole, and their connections with them; the
// newest is always kept whole, even when it alone is past a bound.
TEST(BridgeState, ReleasesTheOldestHandOffsPastTheBounds) {
  struct Case {
    const char* name;
    std::vector<std::size_t> taskCounts;   // one hand-off each
    std::size_t receivedBytesPerTask;      // 0: none
    std::size_t kept;                      // the newest hand-offs that stay
  } cases[] = {
      {"exactly the task bound", {50000, 50000}, 0, 2},
      {"one task past it", {50000, 50000, 1}, 0, 2},
      {"the newest alone past it", {10, 100001}, 0, 1},
      {"received data up to its bound", {1, 1}, 64u << 20, 2},
      {"received data past it", {1, 1, 1}, 64u << 20, 2},
      {"the newest's data alone past it", {1, 1}, 129u << 20, 1},
  };
  for (const Case& c : cases) {
    FakeBridge bridge;
    std::vector<std::weak_ptr<SharedSocket>> sockets;
    // One block stands for each hand-off's own: the bound counts what each task holds.
    const auto bytes = c.receivedBytesPerTask
                           ? std::make_shared<const ReceivedBytes>(c.receivedBytesPerTask)
                           : nullptr;
    for (std::size_t count : c.taskCounts) {
      // The first task of each hand-off holds a connection, to see it closed; the others
      // repeat one record, as the tasks of a list that carry values over do.
      TaskRecord first;
      first.socket = std::make_shared<SharedSocket>(platform::invalidSocket);
      first.recvData = bytes;
      sockets.push_back(first.socket);
      HandOffTasks tasks{std::move(first)};
      if (count > 1) {
        TaskRecord other;
        other.recvData = bytes;
        tasks.push_back(std::move(other));
        for (std::size_t i = 2; i < count; ++i) tasks.repeatLast();
      }
      handOverTasks(bridge.state, std::move(tasks));
    }
    const auto waiting = bridge.handOffs();
    ASSERT_EQ(waiting.size(), c.kept) << c.name;
    const std::size_t released = c.taskCounts.size() - c.kept;
    for (std::size_t i = 0; i < c.kept; ++i) {
      EXPECT_EQ(waiting[i].size(), c.taskCounts[released + i]) << c.name;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      // The test's copies are gone, so a released hand-off's connection has no holder left.
      EXPECT_EQ(sockets[i].expired(), i < released) << c.name << ", hand-off " << i;
    }
    EXPECT_EQ(bridge.state.releasedHandOffs, released) << c.name;
    EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), static_cast<int>(c.taskCounts.size())) << c.name;
  }
}

TEST(BridgeState, ReleasesTheOldestCommandLinesPastTheBound) {
  FakeBridge bridge;
  for (std::size_t i = 0; i < maxWaitingCommandLines + 2; ++i) {
    handOverCommandLine(bridge.state, u"x");
  }
  handOverCommandLine(bridge.state, u"last");
  const auto lines = bridge.commandLines();
  EXPECT_EQ(lines.size(), maxWaitingCommandLines);
  EXPECT_EQ(lines.back(), u"last");
  EXPECT_EQ(bridge.state.releasedCommandLines, 3u);
}

}  // namespace
}  // namespace velmora
