// A window whose thread is stuck, as the stand-in's endpoint shows it: no caller waits
// for it beyond its own bound.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "platform/posix/endpoint_path.h"
#include "platform/window_client.h"
#include "platform/window_host.h"
#include "test_window_identity.h"
#include "window_probe.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::SendOutcome;
using namespace testing;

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

}  // namespace
}  // namespace velmora
