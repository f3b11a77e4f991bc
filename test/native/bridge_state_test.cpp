#include <gtest/gtest.h>

#include "fake_wake_up.h"

namespace velmora {
namespace {

using testing::FakeBridge;

// A delivery that runs again for data an earlier run already passed on finds nothing.
TEST(BridgeState, EachStoredValueIsTakenForDeliveryOnce) {
  FakeBridge bridge;
  BridgeState& state = bridge.state;
  EXPECT_FALSE(takeUndeliveredTasks(state));
  EXPECT_FALSE(takeUndeliveredCommandLine(state));
  EXPECT_FALSE(takeUndeliveredRightClick(state));

  publishTasks(state, {makeLinkRecord(u"a", u"otherup", u"ShellOpen")});
  storeCommandLine(state, u"hello");
  storeRightClick(state, -1, 5);
  const auto tasks = takeUndeliveredTasks(state);
  ASSERT_TRUE(tasks);
  EXPECT_EQ((*tasks)[0].url, u"a");
  EXPECT_EQ(takeUndeliveredCommandLine(state), std::optional<std::u16string>(u"hello"));
  EXPECT_EQ(takeUndeliveredRightClick(state), std::make_optional(std::make_pair(-1, 5)));
  EXPECT_FALSE(takeUndeliveredTasks(state));
  EXPECT_FALSE(takeUndeliveredCommandLine(state));
  EXPECT_FALSE(takeUndeliveredRightClick(state));

  // Stored again, even unchanged, it is new: a command line without data repeats the last.
  storeCommandLine(state, std::nullopt);
  EXPECT_EQ(takeUndeliveredCommandLine(state), std::optional<std::u16string>(u"hello"));
  // A hand-off without tasks replaces the queue and wakes nobody, but a delivery that was
  // already due passes the empty queue on.
  publishTasks(state, {});
  const auto none = takeUndeliveredTasks(state);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 1);
  EXPECT_EQ(bridge.wakeUp.of(Channel::commandLine), 2);
  EXPECT_EQ(bridge.wakeUp.of(Channel::rightClick), 1);
}

}  // namespace
}  // namespace velmora
