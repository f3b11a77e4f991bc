#include "platform/memory_headroom.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace velmora::platform {

namespace {

// The pages of the whole address space and of data (with the stack), as /proc/self/statm
// gives them; false where it cannot be read.
bool mappedPages(unsigned long long& size, unsigned long long& data) {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return false;
  unsigned long long resident = 0, shared = 0, text = 0, library = 0;
  const bool read =
      std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                  &library, &data) == 6;
  std::fclose(statm);
  return read;
}

}  // namespace

std::optional<std::uint64_t> memoryHeadroom() {
  // Most processes have no limit: they are answered without a look at what is mapped.
  if (!memoryIsLimited()) return std::nullopt;
  unsigned long long sizePages = 0, dataPages = 0;
  const bool mapped = mappedPages(sizePages, dataPages);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::optional<std::uint64_t> headroom;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit current{};
    if (getrlimit(resource, &current) != 0 || current.rlim_cur == RLIM_INFINITY) continue;
    const auto limit = static_cast<std::uint64_t>(current.rlim_cur);
    const std::uint64_t used = mapped ? (resource == RLIMIT_AS ? sizePages : dataPages) * page : 0;
    const std::uint64_t left = limit > used ? limit - used : 0;
    headroom = headroom ? std::min(*headroom, left) : left;
  }
  return headroom;
}

bool memoryIsLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit current{};
    if (getrlimit(resource, &current) == 0 && current.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

}  // namespace velmora::platform
