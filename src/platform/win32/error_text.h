// What failed, in words: the step, then the Windows error code (a registry status or
// GetLastError's).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velmora::platform::win32 {

inline std::string describeError(std::string_view what, DWORD code) {
  std::string message(what);
  message += ": Windows error ";
  message += std::to_string(code);
  return message;
}

// Taken before anything else runs, which could change the thread's last error.
inline std::string describeLastError(std::string_view what) {
  const DWORD code = GetLastError();
  return describeError(what, code);
}

}  // namespace velmora::platform::win32
