#include "platform_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/posix/endpoint_path.h"

namespace velmora::testing {

namespace {

// Each test process's windows, sockets and creation locks go in a private folder of its own
// under the session's runtime folder (else the temporary folder), made first and removed
// last, so that no run leaves a file behind and the given folder's length still counts.
class PrivateEndpointFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* temporary = std::getenv("TMPDIR");
    std::string base = runtime && runtime[0] == '/'       ? runtime
                       : temporary && temporary[0] == '/' ? temporary
                                                          : "/tmp";
    std::string folder = base + "/velmora-native-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr) << "cannot make a folder in " << base;
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const endpointFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateEndpointFolder);

}  // namespace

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
