#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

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
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace velmora::platform
