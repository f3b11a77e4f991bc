#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake_wake_up.h"
#include "test_support.h"
#include "window/background_window.h"
#include "protocol/messages.h"

namespace velmora {
namespace {

using testing::FakeBridge;
using testing::utf16Block;

std::optional<std::intptr_t> sendCopyData(FakeBridge& bridge, std::uint32_t kind,
                                          const std::vector<std::uint8_t>* bytes,
                                          std::uint32_t dwData = 0) {
  platform::CopyData data;
  data.dwData = dwData;
  if (bytes) {
    data.data = bytes->data();
    data.size = static_cast<std::uint32_t>(bytes->size());
  }
  platform::WindowMessage message;
  message.message = platform::copyDataMessage;
  message.wParam = kind;
  message.copyData = &data;
  return bridge.handle(message);
}

TEST(CopyDataText, StopsAtNulAndNeverReadsBeyondTheBlock) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {{'a', 0, 'b', 0}, u"ab"},
      {{'a', 0, 0, 0, 'b', 0}, u"a"},
      {{'a', 0, 'b'}, u"a"},  // an odd last byte is no unit
      {{}, u""},
      {{0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, u"\u00E9\U0001F600"},
  };
  for (const Case& c : cases) {
    // An exactly-sized heap block, so a sanitizer sees any read past it.
    auto* block = new std::uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)];
    if (!c.bytes.empty()) std::memcpy(block, c.bytes.data(), c.bytes.size());
    platform::CopyData data;
    data.data = block;
    data.size = static_cast<std::uint32_t>(c.bytes.size());
    EXPECT_EQ(copyDataText(data), c.expected) << "block of " << c.bytes.size() << " bytes";
    delete[] block;
  }
}

TEST(Dispatch, EveryCommandLineWaitsInOrderAndOneWithoutDataRepeatsTheLast) {
  FakeBridge bridge;
  sendCopyData(bridge, 8, nullptr);
  const auto hello = utf16Block(u"hello");
  sendCopyData(bridge, 8, &hello);
  sendCopyData(bridge, 8, nullptr);
  const std::vector<std::uint8_t> empty{0, 0};  // a text that is only its terminator
  sendCopyData(bridge, 8, &empty);
  EXPECT_EQ(bridge.commandLines(), (std::vector<std::u16string>{u"", u"hello", u"hello", u""}));
  EXPECT_EQ(bridge.wakeUp.of(Channel::commandLine), 4);
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 0);
}

TEST(Dispatch, KindComesFromWParamOnly) {
  FakeBridge bridge;
  const auto link = utf16Block(u"magnet:?xt=1");
  // dwData 1 with a kind that nothing reads: refused, with data or without.
  for (std::uint32_t kind : {0u, 3u, 6u, 7u, 9u, 0xFFFFFFFFu}) {
    EXPECT_EQ(sendCopyData(bridge, kind, &link, 1), handOffRefusedAnswer) << kind;
    EXPECT_EQ(sendCopyData(bridge, kind, nullptr, 1), handOffRefusedAnswer) << kind;
  }
  EXPECT_TRUE(bridge.tasks().empty());
  EXPECT_EQ(sendCopyData(bridge, 1, &link, 0), handOffTaken);
  ASSERT_EQ(bridge.tasks().size(), 1u);
  EXPECT_EQ(taskAt(bridge.tasks(), 0).statClick, u"Magnet");
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 1);
}

TEST(Dispatch, TextKindsWithoutDataAreIgnored) {
  FakeBridge bridge;
  const auto link = utf16Block(u"a");
  sendCopyData(bridge, 1, &link);
  for (std::uint32_t kind : {1u, 2u, 4u}) EXPECT_EQ(sendCopyData(bridge, kind, nullptr), handOffTaken);
  ASSERT_EQ(bridge.tasks().size(), 1u);
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 1);
}

// Each kind takes a block up to its limit and refuses a larger one unread; messages that are
// no hand-off get the default answer.
TEST(Dispatch, AnswersWhetherItTookTheHandOff) {
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::size_t units;  // a text of this many units, 'a' after 'a', with no terminator
    std::optional<std::intptr_t> answer;
  } cases[] = {
      {"a link at its limit", 1, maxLinkUnits, handOffTaken},
      {"a link past it", 1, maxLinkUnits + 1, handOffRefusedAnswer},
      {"a text task carrier past the link's limit", 2, maxLinkUnits + 1, handOffRefusedAnswer},
      {"a command line at its limit", 8, maxCommandLineUnits, handOffTaken},
      {"a command line past it", 8, maxCommandLineUnits + 1, handOffRefusedAnswer},
      {"a list file's path past its limit", 4, maxPathUnits + 1, handOffRefusedAnswer},
      {"the registry's announcement with a little data", 5, 16, handOffTaken},
      {"the registry's announcement with too much", 5, maxIgnoredDataBytes / 2 + 1,
       handOffRefusedAnswer},
  };
  for (const Case& c : cases) {
    FakeBridge bridge;
    const std::vector<std::uint8_t> bytes = utf16Block(std::u16string(c.units, u'a'));
    EXPECT_EQ(sendCopyData(bridge, c.kind, &bytes), c.answer) << c.name;
    const bool taken = c.answer == handOffTaken;
    if (c.kind == 8) {
      EXPECT_EQ(bridge.commandLines().size(), taken ? 1u : 0u) << c.name;
    }
    if (c.kind == 1) {
      EXPECT_EQ(bridge.tasks().size(), taken ? 1u : 0u) << c.name;
    }
  }

  FakeBridge bridge;
  platform::WindowMessage message;
  message.message = sharedTaskDataMessage;
  message.wParam = sharedTaskDataTag;
  message.lParam = 0xFEEDFACEu;  // names no section: nothing to deliver, and handled
  EXPECT_EQ(bridge.handle(message), handOffTaken);
  message.wParam = 5;
  EXPECT_EQ(bridge.handle(message), std::nullopt);
  message.message = rightClickMessage;
  EXPECT_EQ(bridge.handle(message), std::nullopt);
  message.message = 0x0400;
  EXPECT_EQ(bridge.handle(message), std::nullopt);
  platform::WindowMessage noBlock;
  noBlock.message = platform::copyDataMessage;
  noBlock.wParam = 1;
  EXPECT_EQ(bridge.handle(noBlock), handOffRefusedAnswer) << "WM_COPYDATA without its block";
}

TEST(Dispatch, RightClickStoresThePairAsSignedNumbers) {
  FakeBridge bridge;
  platform::WindowMessage message;
  message.message = rightClickMessage;
  message.wParam = 0xFFFFFFFFu;
  message.lParam = 5;
  bridge.handle(message);
  message.wParam = 0x80000000u;
  message.lParam = 7;
  bridge.handle(message);
  // Only the latest pair waits.
  EXPECT_EQ(takeWaitingRightClick(bridge.state), std::make_optional(std::make_pair(INT32_MIN, 7)));
  EXPECT_EQ(takeWaitingRightClick(bridge.state), std::nullopt);
  EXPECT_EQ(bridge.wakeUp.of(Channel::rightClick), 2);
}

TEST(Dispatch, SharedTaskDataWithAnotherTagChangesNothing) {
  FakeBridge bridge;
  const auto link = utf16Block(u"a");
  sendCopyData(bridge, 1, &link);
  platform::WindowMessage message;
  message.message = sharedTaskDataMessage;
  message.wParam = 5;
  message.lParam = 1;
  bridge.handle(message);
  EXPECT_EQ(bridge.tasks().size(), 1u);
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 1);
}

// A section number that names nothing is a hand-off without tasks: the hand-offs around it
// both wait, each with its own task.
TEST(Dispatch, ABogusSharedTaskDataAnnouncementLosesNothing) {
  FakeBridge bridge;
  const auto first = utf16Block(u"first");
  const auto second = utf16Block(u"second");
  sendCopyData(bridge, 1, &first);
  platform::WindowMessage message;
  message.message = sharedTaskDataMessage;
  message.wParam = sharedTaskDataTag;
  message.lParam = 0xFEEDFACEu;
  bridge.handle(message);
  sendCopyData(bridge, 1, &second);
  const auto handOffs = bridge.handOffs();
  ASSERT_EQ(handOffs.size(), 2u);
  EXPECT_EQ(taskAt(handOffs[0], 0).url, u"first");
  EXPECT_EQ(taskAt(handOffs[1], 0).url, u"second");
  EXPECT_EQ(bridge.wakeUp.of(Channel::newTask), 2);
}

}  // namespace
}  // namespace velmora
