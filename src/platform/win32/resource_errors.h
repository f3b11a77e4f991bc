// Failures that say the process lacks a resource for now (handles, memory, address space,
// quota) or that another process holds the container for a moment, as opposed to a
// container that is not there or not acceptable: a hand-off that meets one is refused, for
// the sender to try again.
#pragma once

#include <windows.h>

namespace velmora::platform::win32 {

inline bool isResourceShortage(DWORD error) {
  switch (error) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_PAGEFILE_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return true;
    default:
      return false;
  }
}

}  // namespace velmora::platform::win32
