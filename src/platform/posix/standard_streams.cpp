#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/descriptor_io.h"

namespace velmora::platform {

void useBinaryStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

std::ptrdiff_t readStandardInput(std::uint8_t* data, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, data, size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool writeStandardOutput(const std::uint8_t* data, std::size_t size) {
  return posix::writeWhole(STDOUT_FILENO, data, size);
}

}  // namespace velmora::platform
