#include "platform_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/endpoint_path.h"

namespace velmora::testing {

// The stand-in's creation lock is an flock on a file beside the endpoint.
struct HeldLock::Lock {
  int fd = -1;
  bool held = false;
};

HeldLock::HeldLock(const Identity& id) : lock_(std::make_unique<Lock>()) {
  const auto path = platform::posix::endpointPath(id.className, id.title, true);
  if (path) lock_->fd = open((*path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  lock_->held = lock_->fd >= 0 && flock(lock_->fd, LOCK_EX) == 0;
}

HeldLock::~HeldLock() { release(); }

bool HeldLock::held() const { return lock_->held; }

void HeldLock::release() {
  if (lock_->fd >= 0) close(lock_->fd);
  lock_->fd = -1;
  lock_->held = false;
}

bool sectionSizesInPages() { return false; }

}  // namespace velmora::testing
