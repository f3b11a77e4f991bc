// The C runtime's own descriptors 0 and 1 in binary mode: a browser hands its host the two
// ends of anonymous pipes, which _read returns from as soon as anything has arrived.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

namespace velmora::platform {

namespace {

// _read and _write take an unsigned int count.
constexpr std::size_t largestCall = 1u << 30;

}  // namespace

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::ptrdiff_t readStandardInput(std::uint8_t* data, std::size_t size) {
  const int got = _read(0, data, static_cast<unsigned>(std::min(size, largestCall)));
  return got < 0 ? -1 : got;
}

bool writeStandardOutput(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const int put = _write(1, data, static_cast<unsigned>(std::min(size, largestCall)));
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace velmora::platform
