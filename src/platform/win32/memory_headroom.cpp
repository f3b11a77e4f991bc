#include "platform/memory_headroom.h"

#include <windows.h>
#include <psapi.h>

namespace velmora::platform {

std::optional<std::uint64_t> memoryHeadroom() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION information{};
  // Null: the job of this process, if it runs in one.
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &information,
                                 sizeof information, nullptr) ||
      (information.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0) {
    return std::nullopt;
  }
  const auto limit = static_cast<std::uint64_t>(information.ProcessMemoryLimit);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  const std::uint64_t used = K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
                                 ? static_cast<std::uint64_t>(counters.PagefileUsage)
                                 : 0;
  return limit > used ? limit - used : 0;
}

bool memoryIsLimited() { return memoryHeadroom().has_value(); }

}  // namespace velmora::platform
