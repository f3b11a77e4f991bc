// The window and its sender through the platform layer of this build, with a recording
// procedure: what arrives, on which thread, when a send returns, and the window's life.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_client.h"
#include "platform/window_host.h"
#include "test_window_identity.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::SendOutcome;

using platform::copyDataMessage;
constexpr std::uint32_t slowMessage = 0x8123;

struct Received {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  bool hasCopyData = false;
  std::uint32_t dwData = 0;
  bool dataNull = true;
  std::vector<std::uint8_t> bytes;
  std::thread::id thread;
};

// What the procedure saw, for messages of the test's range only (the window system sends
// its own too).
struct Recorder {
  std::mutex lock;
  std::vector<Received> seen;
  // The slow message is handled once its gate is open.
  std::atomic<int> slowDone{0};
  std::mutex gateLock;
  std::condition_variable gateOpened;
  bool gateOpen = true;

  void setGate(bool open) {
    std::lock_guard<std::mutex> guard(gateLock);
    gateOpen = open;
    gateOpened.notify_all();
  }

  std::vector<Received> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return seen;
  }
};

// Answers WM_COPYDATA with its kind plus 100, so that a test sees the answer come back;
// every other message gets the default.
std::optional<std::intptr_t> record(void* context, const platform::WindowMessage& message) {
  auto& recorder = *static_cast<Recorder*>(context);
  const bool ours = message.message == copyDataMessage ||
                    (message.message >= 0x8100 && message.message < 0x8200);
  if (!ours) return std::nullopt;
  if (message.message == slowMessage) {
    std::unique_lock<std::mutex> guard(recorder.gateLock);
    recorder.gateOpened.wait(guard, [&] { return recorder.gateOpen; });
    ++recorder.slowDone;
  }
  Received got;
  got.message = message.message;
  got.wParam = message.wParam;
  got.lParam = message.lParam;
  got.thread = std::this_thread::get_id();
  if (message.copyData) {
    got.hasCopyData = true;
    got.dwData = message.copyData->dwData;
    got.dataNull = message.copyData->data == nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(message.copyData->data);
    if (bytes) got.bytes.assign(bytes, bytes + message.copyData->size);
  }
  std::lock_guard<std::mutex> guard(recorder.lock);
  recorder.seen.push_back(std::move(got));
  if (message.message == copyDataMessage) return 100 + static_cast<std::intptr_t>(message.wParam);
  return std::nullopt;
}

// Kind 9 takes at most 16 bytes.
std::uint32_t testLimit(std::uint32_t kind) { return kind == 9 ? 16 : 0xFFFFFFFFu; }

platform::WindowHooks recording(Recorder& recorder) {
  platform::WindowHooks hooks;
  hooks.procedure = record;
  hooks.copyDataLimit = testLimit;
  hooks.context = &recorder;
  return hooks;
}

using testing::Identity;
using testing::identityFor;

struct RunningWindow {
  platform::WindowThread* thread = nullptr;
  platform::WindowHandle handle = 0;
  ~RunningWindow() {
    if (thread) platform::stopWindowThread(thread);
  }
};

platform::SendResult sendPlain(const Identity& id, std::uint32_t message, std::uint32_t w,
                               std::uint32_t l, std::chrono::milliseconds timeout = 10s) {
  platform::WindowMessage plain;
  plain.message = message;
  plain.wParam = w;
  plain.lParam = l;
  return platform::sendWindowMessage(id.className, id.title, plain, timeout);
}

platform::SendResult sendBlock(const Identity& id, std::uint32_t kind, std::uint32_t dwData,
                               const std::vector<std::uint8_t>* bytes) {
  platform::CopyData block;
  block.dwData = dwData;
  if (bytes) {
    block.data = bytes->data();
    block.size = static_cast<std::uint32_t>(bytes->size());
  }
  platform::WindowMessage message;
  message.message = copyDataMessage;
  message.wParam = kind;
  message.copyData = &block;
  return platform::sendWindowMessage(id.className, id.title, message, 10s);
}

// A window of the test's own identity, started with the recording procedure.
class WindowHost : public ::testing::Test {
 protected:
  void startWindow() {
    window.thread =
        platform::startWindowThread(id.className, id.title, recording(recorder), &window.handle);
    ASSERT_NE(window.thread, nullptr);
  }

  // Short: on the stand-in the title is part of a socket path.
  const Identity id = identityFor("host");
  Recorder recorder;
  RunningWindow window;
};

TEST_F(WindowHost, DeliversEachMessageOnTheWindowThreadAsSent) {
  ASSERT_NO_FATAL_FAILURE(startWindow());
  EXPECT_NE(window.handle, 0u);
  EXPECT_TRUE(platform::findWindow(id.className, id.title));

  const std::vector<std::uint8_t> text = {'h', 0, 'i', 0, 0, 0};
  std::vector<std::uint8_t> large(200000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(sendPlain(id, 0x8100, 0xFFFFFFFF, 5).outcome, SendOutcome::handled);
  EXPECT_EQ(sendBlock(id, 2, 0x12345678, &text).outcome, SendOutcome::handled);
  EXPECT_EQ(sendBlock(id, 8, 0, nullptr).outcome, SendOutcome::handled);
  EXPECT_EQ(sendBlock(id, 4, 3, &large).outcome, SendOutcome::handled);

  const std::vector<Received> seen = recorder.taken();
  ASSERT_EQ(seen.size(), 4u);
  for (const Received& got : seen) {
    EXPECT_NE(got.thread, std::this_thread::get_id()) << "message " << got.message;
  }
  EXPECT_EQ(seen[0].message, 0x8100u);
  EXPECT_EQ(seen[0].wParam, 0xFFFFFFFFu);
  EXPECT_EQ(seen[0].lParam, 5u);
  EXPECT_FALSE(seen[0].hasCopyData);

  EXPECT_EQ(seen[1].message, copyDataMessage);
  EXPECT_EQ(seen[1].wParam, 2u);
  EXPECT_TRUE(seen[1].hasCopyData);
  EXPECT_EQ(seen[1].dwData, 0x12345678u);
  EXPECT_EQ(seen[1].bytes, text);

  EXPECT_TRUE(seen[2].hasCopyData) << "a block without data";
  EXPECT_TRUE(seen[2].dataNull) << "a block without data";
  EXPECT_EQ(seen[2].wParam, 8u);

  EXPECT_EQ(seen[3].bytes, large);
}

// The sender gets the procedure's answer, or the default (0) where it gives none; a block
// larger than its kind allows is answered FALSE without the procedure.
TEST_F(WindowHost, TheSenderGetsTheAnswerAndABlockPastItsLimitIsRefusedUnread) {
  ASSERT_NO_FATAL_FAILURE(startWindow());
  const std::vector<std::uint8_t> small(16, 'a');
  const std::vector<std::uint8_t> large(17 + 300000, 'b');
  const platform::SendResult plain = sendPlain(id, 0x8100, 0, 0);
  EXPECT_EQ(plain.outcome, SendOutcome::handled);
  EXPECT_EQ(plain.result, 0);
  const platform::SendResult taken = sendBlock(id, 9, 0, &small);
  EXPECT_EQ(taken.outcome, SendOutcome::handled);
  EXPECT_EQ(taken.result, 109);
  const platform::SendResult refused = sendBlock(id, 9, 0, &large);
  EXPECT_EQ(refused.outcome, SendOutcome::handled);
  EXPECT_EQ(refused.result, 0);
  // The connection goes on serving after the refusal.
  EXPECT_EQ(sendBlock(id, 4, 0, &large).result, 104);
  const std::vector<Received> seen = recorder.taken();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].bytes, small);
  EXPECT_EQ(seen[2].bytes, large);
}

TEST_F(WindowHost, ASendReturnsOnceHandledOrGivesUpAfterItsTimeout) {
  ASSERT_NO_FATAL_FAILURE(startWindow());

  // A send waits while its message is handled: it returns once the gate is open.
  recorder.setGate(false);
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    std::this_thread::sleep_for(100ms);
    opened = true;
    recorder.setGate(true);
  });
  EXPECT_EQ(sendPlain(id, slowMessage, 1, 0).outcome, SendOutcome::handled);
  EXPECT_TRUE(opened.load()) << "the send returned before its message was handled";
  opener.join();
  EXPECT_EQ(recorder.slowDone.load(), 1);

  // One whose timeout passes first gives up while its message is still being handled.
  recorder.setGate(false);
  EXPECT_EQ(sendPlain(id, slowMessage, 2, 0, 100ms).outcome, SendOutcome::notResponding);
  EXPECT_EQ(recorder.slowDone.load(), 1);
  recorder.setGate(true);
  // The window serves again once the slow message is done.
  EXPECT_EQ(sendPlain(id, 0x8101, 0, 0).outcome, SendOutcome::handled);
  EXPECT_EQ(recorder.slowDone.load(), 2);
}

TEST_F(WindowHost, OneWindowPerIdentityUntilStoppedThenItStartsAgain) {
  EXPECT_FALSE(platform::findWindow(id.className, id.title));
  EXPECT_EQ(sendPlain(id, 0x8101, 0, 0).outcome, SendOutcome::noWindow);

  Recorder first;
  platform::WindowHandle handle = 0;
  platform::WindowThread* thread =
      platform::startWindowThread(id.className, id.title, recording(first), &handle);
  ASSERT_NE(thread, nullptr);

  Recorder second;
  platform::WindowHandle secondHandle = 1;
  EXPECT_EQ(platform::startWindowThread(id.className, id.title, recording(second), &secondHandle),
            nullptr);
  EXPECT_EQ(secondHandle, 0u);

  platform::stopWindowThread(thread);
  EXPECT_FALSE(platform::findWindow(id.className, id.title));
  EXPECT_EQ(sendPlain(id, 0x8101, 0, 0).outcome, SendOutcome::noWindow);

  RunningWindow again;
  again.thread =
      platform::startWindowThread(id.className, id.title, recording(second), &again.handle);
  ASSERT_NE(again.thread, nullptr);
  EXPECT_EQ(sendPlain(id, 0x8102, 7, 8).outcome, SendOutcome::handled);
  EXPECT_TRUE(first.taken().empty());
  ASSERT_EQ(second.taken().size(), 1u);
  EXPECT_EQ(second.taken()[0].wParam, 7u);
}

TEST_F(WindowHost, StartsRacingForOneIdentityEndWithExactlyOneWindow) {
  constexpr int racers = 6;
  Recorder recorders[racers];
  platform::WindowThread* threads[racers] = {};
  std::atomic<int> ready{0};
  std::vector<std::thread> starters;
  for (int i = 0; i < racers; ++i) {
    starters.emplace_back([&, i] {
      ++ready;
      while (ready.load() < racers) std::this_thread::yield();
      platform::WindowHandle handle = 0;
      threads[i] =
          platform::startWindowThread(id.className, id.title, recording(recorders[i]), &handle);
    });
  }
  for (std::thread& starter : starters) starter.join();
  int running = 0;
  for (platform::WindowThread* thread : threads) running += thread != nullptr ? 1 : 0;
  EXPECT_EQ(running, 1);
  for (platform::WindowThread* thread : threads) {
    if (thread) platform::stopWindowThread(thread);
  }
  EXPECT_FALSE(platform::findWindow(id.className, id.title));
}

}  // namespace
}  // namespace velmora
