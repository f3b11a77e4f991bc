// What another process can do to the window's start and life: hold the creation lock, leave
// a window that is bound but stuck (its listen queue full, posix/window_start_test.cpp), or
// send the window messages that would end it (win32/window_start_test.cpp). No window is
// denied or ended by any of them, and no caller waits unbounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/window_client.h"
#include "platform/window_host.h"
#include "platform_support.h"
#include "test_window_identity.h"
#include "window_probe.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using platform::SendOutcome;
using namespace testing;

// A start waits for another process that holds the creation lock while it creates its
// window, and makes its own once the lock is let go. (The lock is held and let go on one
// thread: a Windows mutex is its owner's to release.)
TEST(WindowStart, WaitsForAStartThatHoldsTheCreationLock) {
  const Identity id = identityFor("lock-released");
  std::promise<bool> holding;
  std::atomic<bool> released{false};
  std::thread other([&] {
    HeldLock lock(id);
    holding.set_value(lock.held());
    std::this_thread::sleep_for(200ms);
    released = true;
    lock.release();
  });
  const bool held = holding.get_future().get();
  Seen seen;
  platform::WindowHooks hooks = counting(seen);
  hooks.timeouts.creationLockWait = std::chrono::hours(1);
  platform::WindowHandle handle = 0;
  // A start that missed the lock's release would wait out the hour: ctest's timeout ends it.
  platform::WindowThread* thread =
      held ? platform::startWindowThread(id.className, id.title, hooks, &handle) : nullptr;
  const bool releasedFirst = released;
  other.join();
  ASSERT_TRUE(held);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(releasedFirst) << "the start went on while the lock was held";
  EXPECT_EQ(sendProbe(id).outcome, SendOutcome::handled);
  platform::stopWindowThread(thread);
}

// A process that holds the creation lock for good delays the start by the lock's wait
// only; then the window is made all the same.
TEST(WindowStart, GoesOnWithoutACreationLockThatIsHeld) {
  const Identity id = identityFor("lock");
  HeldLock lock(id);
  ASSERT_TRUE(lock.held());
  Seen seen;
  platform::WindowHooks hooks = counting(seen);
  hooks.timeouts.creationLockWait = 100ms;
  platform::WindowThread* thread = nullptr;
  platform::WindowHandle handle = 0;
  ASSERT_TRUE(returnsUnstuck(
      [&] { thread = platform::startWindowThread(id.className, id.title, hooks, &handle); },
      [&] { lock.release(); }))
      << "the start waited for the held lock";
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(sendProbe(id).outcome, SendOutcome::handled);
  EXPECT_EQ(seen.probes.load(), 1);
  platform::stopWindowThread(thread);
}

}  // namespace
}  // namespace velmora
