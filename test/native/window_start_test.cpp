// What another process can do to the window's start and life: hold the creation lock, leave
// a window that is bound but stuck (its listen queue full, posix/window_start_test.cpp), or
// send the window messages that would end it (win32/window_start_test.cpp). No window is
// denied or ended by any of them, and no caller waits unbounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "platform/window_client.h"
#include "platform/window_host.h"
#include "platform_support.h"
#include "test_window_identity.h"
#include "window_probe.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::SendOutcome;
using namespace testing;

// A process that holds the creation lock for good delays the start by about two seconds;
// then the window is made all the same.
TEST(WindowStart, GoesOnWithoutACreationLockThatIsHeld) {
  const Identity id = identityFor("lock");
  HeldLock lock(id);
  ASSERT_TRUE(lock.held());
  Seen seen;
  platform::WindowHandle handle = 0;
  const auto start = Clock::now();
  auto starting = std::async(std::launch::async, [&] {
    return platform::startWindowThread(id.className, id.title, counting(seen), &handle);
  });
  if (starting.wait_for(8s) != std::future_status::ready) {
    lock.release();  // so that the test can end
    starting.wait();
    if (auto* thread = starting.get()) platform::stopWindowThread(thread);
    FAIL() << "the start waited for the held lock";
  }
  platform::WindowThread* thread = starting.get();
  const double took = secondsSince(start);
  std::printf("# the start took %.2f s against a held lock\n", took);
  ASSERT_NE(thread, nullptr);
  EXPECT_GE(took, 1.5);
  EXPECT_LE(took, 4.0);
  EXPECT_EQ(sendProbe(id).outcome, SendOutcome::handled);
  EXPECT_EQ(seen.probes.load(), 1);
  platform::stopWindowThread(thread);
}

}  // namespace
}  // namespace velmora
