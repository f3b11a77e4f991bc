// What another process can do to the window's start and life: hold the creation lock, leave
// a window that is bound but stuck (its listen queue full), or send the window messages that
// would end it. No window is denied or ended by any of them, and no caller waits unbounded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_client.h"
#include "platform/window_host.h"
#include "test_window_identity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/endpoint_path.h"
#endif

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::SendOutcome;

constexpr std::uint32_t probeMessage = 0x8150;

using testing::Identity;
using testing::identityFor;

struct Seen {
  std::atomic<int> probes{0};
};

std::optional<std::intptr_t> countProbes(void* context, const platform::WindowMessage& message) {
  if (message.message == probeMessage) ++static_cast<Seen*>(context)->probes;
  return std::nullopt;
}

platform::WindowHooks counting(Seen& seen) {
  platform::WindowHooks hooks;
  hooks.procedure = countProbes;
  hooks.context = &seen;
  return hooks;
}

platform::SendResult sendProbe(const Identity& id, std::chrono::milliseconds timeout = 5s) {
  platform::WindowMessage message;
  message.message = probeMessage;
  return platform::sendWindowMessage(id.className, id.title, message, timeout);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Holds the creation lock as another process would, until released.
class HeldLock {
 public:
  explicit HeldLock(const Identity& id) {
#ifdef _WIN32
    const std::wstring name = L"Local\\" + std::wstring(id.className.begin(), id.className.end());
    held_ = CreateMutexW(nullptr, TRUE, name.c_str());
#else
    const auto path = platform::posix::endpointPath(id.className, id.title, true);
    if (path) fd_ = open((*path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
#endif
  }
  ~HeldLock() { release(); }
  bool held() const { return held_; }
  void release() {
#ifdef _WIN32
    if (held_) {
      ReleaseMutex(held_);
      CloseHandle(held_);
    }
    held_ = nullptr;
#else
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE held_ = nullptr;
#else
  int fd_ = -1;
  bool held_ = false;
#endif
};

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

#ifndef _WIN32

// A window whose thread is stuck stops accepting; once its listen queue is full a connect
// waits for room. Bound here, never accepting, with a queue filled by connects that no one
// takes.
class StuckEndpoint {
 public:
  explicit StuckEndpoint(const Identity& id) {
    const auto path = platform::posix::endpointPath(id.className, id.title, true);
    if (!path) return;
    path_ = *path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0) {
      return;
    }
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        full_ = errno == EAGAIN;
        close(fd);
        break;
      }
      waiting_.push_back(fd);
    }
  }
  ~StuckEndpoint() { unstick(); }
  bool full() const { return full_; }
  // Closing the listener fails the connects that wait, so that a failed test can end.
  void unstick() {
    for (const int fd : waiting_) close(fd);
    waiting_.clear();
    if (listener_ >= 0) {
      close(listener_);
      unlink(path_.c_str());
    }
    listener_ = -1;
  }

 private:
  std::string path_;
  int listener_ = -1;
  bool full_ = false;
  std::vector<int> waiting_;
};

TEST(WindowStart, AStuckWindowWithAFullQueueHoldsNoCallerBeyondItsWait) {
  const Identity id = identityFor("stuck");
  StuckEndpoint stuck(id);
  ASSERT_TRUE(stuck.full());

  auto timed = [&](auto call, const char* what) {
    const auto start = Clock::now();
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(6s) != std::future_status::ready) {
      stuck.unstick();
      running.wait();
      ADD_FAILURE() << what << " waited for the stuck window";
      return -1.0;
    }
    running.get();
    const double took = secondsSince(start);
    std::printf("# %s returned after %.2f s\n", what, took);
    return took;
  };

  // The sender's wait is its timeout; the window counts as there, not answering.
  SendOutcome outcome = SendOutcome::handled;
  const double sent = timed([&] { outcome = sendProbe(id, 1s).outcome; }, "a send with a 1 s timeout");
  EXPECT_EQ(outcome, SendOutcome::notResponding);
  EXPECT_GE(sent, 0.9);
  EXPECT_LE(sent, 2.0);

  // Looking for the window waits a short fixed time and finds it; a start makes none.
  bool found = false;
  EXPECT_LE(timed([&] { found = platform::findWindow(id.className, id.title); }, "findWindow"), 1.5);
  EXPECT_TRUE(found);
  platform::WindowThread* thread = nullptr;
  platform::WindowHandle handle = 0;
  Seen seen;
  EXPECT_LE(timed([&] {
              thread = platform::startWindowThread(id.className, id.title, counting(seen), &handle);
            }, "startWindowThread"),
            1.5);
  EXPECT_EQ(thread, nullptr);
  if (thread) platform::stopWindowThread(thread);
}

#else

// Messages that would end a window, from other threads as any process of the desktop may
// send them: the window answers and goes on; it ends only when stopped.
TEST(WindowStart, ForeignCloseDestroyAndQuitDoNotEndTheWindow) {
  const Identity id = identityFor("foreign");
  Seen seen;
  platform::WindowHandle handle = 0;
  platform::WindowThread* thread =
      platform::startWindowThread(id.className, id.title, counting(seen), &handle);
  ASSERT_NE(thread, nullptr);
  const HWND window = reinterpret_cast<HWND>(handle);
  struct Step {
    const char* what;
    bool post;
    UINT message;
  };
  const Step steps[] = {{"WM_CLOSE sent", false, WM_CLOSE},
                        {"WM_DESTROY sent", false, WM_DESTROY},
                        {"WM_CLOSE posted", true, WM_CLOSE},
                        {"WM_QUIT posted", true, WM_QUIT}};
  int probes = 0;
  for (const Step& step : steps) {
    if (step.post) {
      EXPECT_NE(PostMessageW(window, step.message, 0, 0), 0) << step.what;
    } else {
      DWORD_PTR answer = 0;
      EXPECT_NE(SendMessageTimeoutW(window, step.message, 0, 0, SMTO_BLOCK, 5000, &answer), 0)
          << step.what;
    }
    // The probe goes after the message in the window's queue.
    EXPECT_EQ(sendProbe(id).outcome, SendOutcome::handled) << step.what;
    EXPECT_EQ(seen.probes.load(), ++probes) << step.what;
    EXPECT_TRUE(IsWindow(window)) << step.what;
    EXPECT_TRUE(platform::findWindow(id.className, id.title)) << step.what;
  }
  platform::stopWindowThread(thread);
  EXPECT_FALSE(platform::findWindow(id.className, id.title));
}

#endif

}  // namespace
}  // namespace velmora
