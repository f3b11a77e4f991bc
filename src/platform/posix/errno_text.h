// The writer's side reports what failed in words: the step, then the system's text for errno.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::platform::posix {

inline std::string describeErrno(std::string_view what) {
  std::string message(what);
  message += ": ";
  message += std::strerror(errno);
  return message;
}

}  // namespace velmora::platform::posix
