// A window whose thread is stuck, as the stand-in's endpoint shows it: no caller waits
// for it beyond its own bound.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/posix/endpoint_path.h"
#include "platform/posix/socket_io.h"
#include "platform/window_client.h"
#include "platform/window_host.h"
#include "test_window_identity.h"
#include "window_probe.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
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
    platform::posix::EndpointAddress endpoint;
    if (!platform::posix::makeEndpointAddress(path_, endpoint)) return;
    const sockaddr_un& address = endpoint.address;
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

  // Each call returns although the window never takes its connection; were it to wait for
  // room in the queue, it would wait for ever, and unsticking the window lets it end.
  const auto unstick = [&] { stuck.unstick(); };

  // The sender's wait is its timeout; the window counts as there, not answering.
  SendOutcome outcome = SendOutcome::handled;
  EXPECT_TRUE(returnsUnstuck([&] { outcome = sendProbe(id, 100ms).outcome; }, unstick))
      << "a send waited for the stuck window";
  EXPECT_EQ(outcome, SendOutcome::notResponding);

  // Looking for the window waits a short fixed time and finds it; a start makes none.
  bool found = false;
  EXPECT_TRUE(returnsUnstuck([&] { found = platform::findWindow(id.className, id.title); }, unstick))
      << "findWindow waited for the stuck window";
  EXPECT_TRUE(found);
  platform::WindowThread* thread = nullptr;
  platform::WindowHandle handle = 0;
  Seen seen;
  EXPECT_TRUE(returnsUnstuck(
      [&] { thread = platform::startWindowThread(id.className, id.title, counting(seen), &handle); },
      unstick))
      << "startWindowThread waited for the stuck window";
  EXPECT_EQ(thread, nullptr);
  if (thread) platform::stopWindowThread(thread);
}

}  // namespace
}  // namespace velmora
