#include "platform_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
constexpr bool underSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool underSanitizer = false;
#endif

// Descriptors: the soft limit lowered to what is open, plus a few taken by dup(); the
// address space: RLIMIT_AS just above what is mapped, so that no large block fits, and the
// large blocks that the heap still holds free taken too (they need no new address space).
struct Shortage::State {
  Resource resource;
  rlimit saved{};
  std::vector<int> taken;
  std::vector<void*> blocks;
  bool held = false;
};

Shortage::Shortage(Resource resource) : state_(std::make_unique<State>()) {
  state_->resource = resource;
  const int which = resource == Resource::descriptors ? RLIMIT_NOFILE : RLIMIT_AS;
  if (getrlimit(which, &state_->saved) != 0) return;
  rlimit tight = state_->saved;
  if (resource == Resource::descriptors) {
    state_->taken.reserve(4096);
    for (;;) {
      const int fd = dup(0);
      if (fd < 0) break;
      state_->taken.push_back(fd);
      if (state_->taken.size() == 4096) break;
    }
    tight.rlim_cur = 0;
    for (const int fd : state_->taken) tight.rlim_cur = std::max<rlim_t>(tight.rlim_cur, fd);
    // Every descriptor below the limit is open now: the next open fails with EMFILE.
    state_->held = setrlimit(which, &tight) == 0 && dup(0) < 0 && errno == EMFILE;
  } else if (underSanitizer) {
    // A sanitizer's runtime reserves its shadow memory and aborts where it cannot allocate:
    // it cannot be left without address space.
    return;
  } else {
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t mapped = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    }
    tight.rlim_cur = mapped + (1u << 20);
    state_->held = mapped > 0 && setrlimit(which, &tight) == 0;
    // Memory that an earlier hand-off freed stays in the heap, where a later one would find
    // it: taken in blocks down to 256 KiB, untouched (no page of them is ever resident).
    state_->blocks.reserve(4096);
    for (std::size_t size = std::size_t{64} << 20;
         state_->held && size >= (std::size_t{256} << 10) && state_->blocks.size() < 4096;) {
      if (void* block = std::malloc(size)) {
        state_->blocks.push_back(block);
      } else {
        size /= 2;
      }
    }
  }
}

Shortage::~Shortage() { release(); }

bool Shortage::held() const { return state_->held; }

void Shortage::release() {
  if (!state_) return;
  setrlimit(state_->resource == Resource::descriptors ? RLIMIT_NOFILE : RLIMIT_AS,
            &state_->saved);
  for (const int fd : state_->taken) close(fd);
  for (void* block : state_->blocks) std::free(block);
  state_->taken.clear();
  state_->blocks.clear();
  state_->held = false;
}

bool sectionSizesInPages() { return false; }

}  // namespace velmora::testing
