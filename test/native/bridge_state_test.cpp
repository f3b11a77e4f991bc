#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
}

// A hand-off's signal waits until the window thread flushes, once its sender has its
// answer; the signals of several hand-offs make one wake of their channel.
TEST(BridgeState, SignalsWaitForTheFlushAndMerge) {
  FakeBridge bridge;
  BridgeState& state = bridge.state;
  handOverTasks(state, linkTasks({u"a"}));
  handOverTasks(state, {});  // a hand-off without tasks changes nothing and wakes nobody
  handOverTasks(state, linkTasks({u"b"}));
  handOverCommandLine(state, u"one");
  handOverRightClick(state, 1, 2);
  for (Channel channel : {Channel::newTask, Channel::commandLine, Channel::rightClick}) {
    EXPECT_EQ(bridge.wakeUp.of(channel), 0);
  }
  flushSignals(state);
  flushSignals(state);  // nothing new: no wake
  for (Channel channel : {Channel::newTask, Channel::commandLine, Channel::rightClick}) {
    EXPECT_EQ(bridge.wakeUp.of(channel), 1);
  }
  handOverTasks(state, {});
  flushSignals(state);
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 1);
}


// A hand-off of this many tasks that all share one record, holding this many received bytes.
HandOffTasks heldHandOff(std::size_t count, std::size_t receivedBytes,
                         std::weak_ptr<SharedSocket>* socket = nullptr) {
  TaskRecord record;
  record.socket = std::make_shared<SharedSocket>(platform::invalidSocket);
  if (socket) *socket = record.socket;
  if (receivedBytes) record.recvData = std::make_shared<const ReceivedBytes>(receivedBytes);
  HandOffTasks tasks{std::move(record)};
  for (std::size_t i = 1; i < count; ++i) tasks.repeatLast();
  return tasks;
}

// What waits is never dropped: past a bound the newcomer is refused (after its wait for
// room), and everything that waited stays whole. A hand-off alone is taken whatever it
// holds, since nothing waits that a delivery could take first.
TEST(BridgeState, RefusesTheNewcomerPastABoundAndKeepsWhatWaits) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> handOffs;  // tasks, received bytes
    std::size_t taken;  // the first this many are taken, the rest refused
  } cases[] = {
      {"exactly the task bound", {{maxWaitingTasks / 2, 0}, {maxWaitingTasks / 2, 0}}, 2},
      {"one task past it", {{maxWaitingTasks / 2, 0}, {maxWaitingTasks / 2, 0}, {1, 0}}, 2},
      {"alone past the task bound", {{maxWaitingTasks + 1, 0}, {1, 0}}, 1},
      {"received data under the byte bound",
       {{1, maxWaitingBytes / 2 - mib}, {1, maxWaitingBytes / 2 - mib}}, 2},
      {"received data past it",
       {{1, maxWaitingBytes / 2 - mib}, {1, maxWaitingBytes / 2 - mib}, {1, 2 * mib}}, 2},
      {"alone past the byte bound", {{1, maxWaitingBytes + 1}, {1, 1}}, 1},
  };
  for (const Case& c : cases) {
    FakeBridge bridge;
    bridge.state.roomWait = std::chrono::milliseconds(20);
    std::vector<std::weak_ptr<SharedSocket>> sockets(c.handOffs.size());
    for (std::size_t i = 0; i < c.handOffs.size(); ++i) {
      const auto [tasks, bytes] = c.handOffs[i];
      EXPECT_EQ(handOverTasks(bridge.state, heldHandOff(tasks, bytes, &sockets[i])), i < c.taken)
          << c.name << ", hand-off " << i;
    }
    const auto waiting = bridge.handOffs();
    ASSERT_EQ(waiting.size(), c.taken) << c.name;
    for (std::size_t i = 0; i < c.taken; ++i) {
      EXPECT_EQ(waiting[i].size(), c.handOffs[i].first) << c.name;
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      // A refused hand-off is let go at once, closing its connection.
      EXPECT_EQ(sockets[i].expired(), i >= c.taken) << c.name << ", hand-off " << i;
    }
    EXPECT_EQ(bridge.state.refused, c.handOffs.size() - c.taken) << c.name;
    // The wait for room woke the script for what waits.
    if (c.taken < c.handOffs.size()) {
      EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 1) << c.name;
    }
  }
}

TEST(BridgeState, CommandLinesCountTowardsTheSameBounds) {
  FakeBridge bridge;
  bridge.state.roomWait = std::chrono::milliseconds(20);
  for (std::size_t i = 0; i < maxWaitingCommandLines; ++i) {
    ASSERT_TRUE(handOverCommandLine(bridge.state, u"x"));
  }
  EXPECT_FALSE(handOverCommandLine(bridge.state, u"one too many"));
  EXPECT_FALSE(handOverCommandLine(bridge.state, std::nullopt));
  const auto lines = bridge.commandLines();
  EXPECT_EQ(lines.size(), maxWaitingCommandLines);
  EXPECT_EQ(lines.back(), u"x");
  bridge.deliverCommandLines();

  // Bytes: lines and hand-offs share one bound.
  ASSERT_TRUE(handOverTasks(bridge.state, heldHandOff(1, maxWaitingBytes - 4096)));
  EXPECT_FALSE(handOverCommandLine(bridge.state, std::u16string(4096, u'a')));
  EXPECT_TRUE(handOverCommandLine(bridge.state, u"short"));
}

// A process whose memory is limited keeps what waits to a quarter of what it may still
// take, tasks in the same share, and is refused past those bounds; without a limit, or
// with room for the full bounds, they stand.
TEST(BridgeState, AProcessOfLimitedMemoryKeepsWhatWaitsToAQuarterOfItsHeadroom) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> headroom;
    std::size_t bytes;
  } cases[] = {
      {"no limit", std::nullopt, maxWaitingBytes},
      {"room for the full bounds", std::uint64_t{4} * maxWaitingBytes, maxWaitingBytes},
      {"200 MB left", std::uint64_t{200} << 20, std::size_t{50} << 20},
      {"nothing left", std::uint64_t{0}, 0},
  };
  for (const Case& c : cases) {
    const WaitingBounds bounds = waitingBoundsFor(c.headroom);
    EXPECT_EQ(bounds.bytes, c.bytes) << c.name;
    EXPECT_EQ(bounds.tasks, static_cast<std::size_t>(static_cast<std::uint64_t>(maxWaitingTasks) *
                                                     c.bytes / maxWaitingBytes))
        << c.name;
  }
  FakeBridge bridge;
  bridge.state.roomWait = std::chrono::milliseconds(20);
  bridge.state.bounds = waitingBoundsFor(std::uint64_t{200} << 20);
  const std::size_t tasks = bridge.state.bounds.tasks;
  EXPECT_TRUE(handOverTasks(bridge.state, heldHandOff(tasks / 2, 0)));
  EXPECT_TRUE(handOverTasks(bridge.state, heldHandOff(tasks - tasks / 2, 0)));
  EXPECT_FALSE(handOverTasks(bridge.state, heldHandOff(1, 0)));
  bridge.deliverHandOffs();
  const std::size_t bytes = bridge.state.bounds.bytes;
  EXPECT_TRUE(handOverTasks(bridge.state, heldHandOff(1, bytes / 2)));
  EXPECT_FALSE(handOverTasks(bridge.state, heldHandOff(1, bytes / 2 + 4096)));
}

// What a delivery could not pass on goes back in front of what came meanwhile, in its
// order, and counts against the bounds again; while it is out it counts as well.
TEST(BridgeState, WhatADeliveryCouldNotPassOnWaitsAgainInFront) {
  FakeBridge bridge;
  BridgeState& state = bridge.state;
  ASSERT_TRUE(handOverTasks(state, linkTasks({u"first"})));
  ASSERT_TRUE(handOverTasks(state, linkTasks({u"second"})));
  ASSERT_TRUE(handOverCommandLine(state, u"line one"));
  std::deque<HandOffTasks> taken = takeWaitingHandOffs(state);
  std::deque<std::u16string> lines = takeWaitingCommandLines(state);
  ASSERT_TRUE(handOverTasks(state, linkTasks({u"meanwhile"})));
  ASSERT_TRUE(handOverCommandLine(state, u"line two"));
  putBackHandOffs(state, std::move(taken));
  putBackCommandLines(state, std::move(lines));
  const auto waiting = bridge.handOffs();
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(taskAt(waiting[0], 0).url, u"first");
  EXPECT_EQ(taskAt(waiting[1], 0).url, u"second");
  EXPECT_EQ(taskAt(waiting[2], 0).url, u"meanwhile");
  EXPECT_EQ(state.waitingTasks, 3u);
  EXPECT_EQ(takeWaitingCommandLines(state), (std::deque<std::u16string>{u"line one", u"line two"}));
  // Counted while out and once back: a state full of them refuses a newcomer.
  FakeBridge full;
  full.state.roomWait = std::chrono::milliseconds(20);
  ASSERT_TRUE(handOverTasks(full.state, heldHandOff(maxWaitingTasks, 0)));
  std::deque<HandOffTasks> all = takeWaitingHandOffs(full.state);
  EXPECT_FALSE(handOverTasks(full.state, linkTasks({u"refused while they are out"})));
  EXPECT_FALSE(roomForHandOff(full.state, 1));
  putBackHandOffs(full.state, std::move(all));
  endDelivery(full.state, Channel::newTask);
  EXPECT_FALSE(handOverTasks(full.state, linkTasks({u"refused"})));
  EXPECT_EQ(full.deliverHandOffs().size(), 1u);
  EXPECT_TRUE(roomForHandOff(full.state, maxWaitingBytes + 1)) << "nothing is held";
}

// A script that took nothing during one wait holds the window thread up once: later
// hand-offs past the bound are refused at once, until a delivery takes what waits.
TEST(BridgeState, AStalledScriptIsWaitedForOnceUntilItTakesAgain) {
  FakeBridge bridge;
  BridgeState& state = bridge.state;
  state.roomWait = std::chrono::milliseconds(20);
  ASSERT_TRUE(handOverTasks(state, heldHandOff(maxWaitingTasks, 0)));
  EXPECT_FALSE(handOverTasks(state, linkTasks({u"waited for"})));
  // Were these to wait again, they would wait out the hour: ctest's timeout ends them.
  state.roomWait = std::chrono::hours(1);
  EXPECT_FALSE(handOverTasks(state, linkTasks({u"refused at once"})));
  EXPECT_FALSE(handOverTasks(state, linkTasks({u"refused at once"})));
  bridge.deliverHandOffs();

  // Taking what waits ends the stall: the next hand-off past the bound waits again, here
  // until the script takes once more.
  ASSERT_TRUE(handOverTasks(state, heldHandOff(maxWaitingTasks, 0)));
  std::atomic<bool> taken{false};
  std::thread runtime([&] {
    while (bridge.wakeUp.of(Channel::newTask) < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    taken = true;
    bridge.deliverHandOffs();
  });
  EXPECT_TRUE(handOverTasks(state, linkTasks({u"waits for room"})));
  EXPECT_TRUE(taken.load()) << "taken without waiting for room";
  runtime.join();
  EXPECT_EQ(state.refused, 3u);
}

// A large container that comes while a large hand-off waits is read once the script has
// taken that one, not once its delivery has ended; a small one, or one beside a stalled
// script, is read at once.
TEST(BridgeState, ALargeContainerWaitsForTheScriptToTakeTheLargeHandOffBeforeIt) {
  FakeBridge bridge;
  BridgeState& state = bridge.state;
  // Were a case below to wait when it should not, it would wait out the hour: ctest's
  // timeout ends it.
  state.roomWait = std::chrono::hours(1);
  ASSERT_TRUE(handOverTasks(state, heldHandOff(1, paceFromBytes)));
  EXPECT_TRUE(roomForHandOff(state, paceFromBytes - 1)) << "a small container";

  std::atomic<bool> taken{false};
  bool woken = false;
  std::thread runtime([&] {
    // The waiting container wakes the script for what waits (given up after a while, so
    // that a container read at once fails the test instead of hanging it).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bridge.wakeUp.of(Channel::newTask) == 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    woken = bridge.wakeUp.of(Channel::newTask) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    taken = true;
    EXPECT_EQ(takeWaitingHandOffs(state).size(), 1u);
  });
  EXPECT_TRUE(roomForHandOff(state, paceFromBytes));
  EXPECT_TRUE(taken.load()) << "read before the script took what waited";
  runtime.join();
  EXPECT_TRUE(woken) << "the script was not woken for what waits";
  endDelivery(state, Channel::newTask);

  // A script that takes nothing is waited for once; then large containers are read at once,
  // within the bounds, until it takes again.
  ASSERT_TRUE(handOverTasks(state, heldHandOff(1, paceFromBytes)));
  state.roomWait = std::chrono::milliseconds(20);
  EXPECT_TRUE(roomForHandOff(state, paceFromBytes));
  state.roomWait = std::chrono::hours(1);
  EXPECT_TRUE(roomForHandOff(state, paceFromBytes));
  EXPECT_EQ(state.refused, 0u);
}

// A hand-off past a bound waits for the script: the delivery that takes what waits makes
// room once it ends, and the newcomer is taken; a stop refuses it at once.
TEST(BridgeState, AHandOffWaitsForRoomUntilADeliveryOrAStop) {
  for (const bool stop : {false, true}) {
    FakeBridge bridge;
    BridgeState& state = bridge.state;
    // A wait that ended by its time would refuse "late": only the delivery takes it.
    state.roomWait = std::chrono::hours(1);
    ASSERT_TRUE(handOverTasks(state, heldHandOff(maxWaitingTasks, 0)));
    std::atomic<bool> ended{false};
    std::thread runtime([&] {
      // Once the waiting hand-off has woken the script.
      while (bridge.wakeUp.of(Channel::newTask) == 0) std::this_thread::yield();
      if (stop) {
        setClosing(state, true);
      } else {
        EXPECT_EQ(takeWaitingHandOffs(state).size(), 1u);
        // Its callback still has the tasks: no room yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
        endDelivery(state, Channel::newTask);
      }
    });
    EXPECT_EQ(handOverTasks(state, linkTasks({u"late"})), !stop) << (stop ? "stop" : "delivery");
    EXPECT_EQ(ended.load(), !stop) << "taken before the delivery ended";
    runtime.join();
    const auto waiting = bridge.handOffs();
    if (stop) {
      EXPECT_EQ(waiting.size(), 1u);
      EXPECT_EQ(waiting.front().size(), maxWaitingTasks);
    } else {
      ASSERT_EQ(waiting.size(), 1u);
      EXPECT_EQ(taskAt(waiting.front(), 0).url, u"late");
    }
  }
}

}  // namespace
}  // namespace velmora
