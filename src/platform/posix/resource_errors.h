// Failures that say the process lacks a resource for now (descriptors, memory) or that the
// call may succeed when made again, as opposed to a container that is not there or not
// acceptable: a hand-off that meets one is refused, for the sender to try again.
#pragma once

#include <cerrno>

namespace velmora::platform::posix {

inline bool isResourceShortage(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EAGAIN:
    case EINTR:
      return true;
    default:
      return false;
  }
}

}  // namespace velmora::platform::posix
