#include "platform/posix/descriptor_io.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <thread>

#include "platform/large_memory.h"

namespace velmora::platform::posix {

std::size_t readWhole(int fd, std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

namespace {

struct PartRead {
  std::size_t done = 0;
  int error = 0;
};

PartRead readPart(int fd, std::uint8_t* bytes, std::size_t size, std::size_t offset) {
  PartRead part;
  while (part.done < size) {
    const ssize_t got =
        pread(fd, bytes + part.done, size - part.done, static_cast<off_t>(offset + part.done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) part.error = errno;
    if (got <= 0) break;
    part.done += static_cast<std::size_t>(got);
  }
  return part;
}

constexpr unsigned maxParts = 8;

}  // namespace

std::size_t readWholeInParts(int fd, std::uint8_t* bytes, std::size_t size, unsigned parts) {
  parts = std::min(parts, maxParts);
  if (parts <= 1) return readWhole(fd, bytes, size);
  // Parts of whole large pages, so that no page is touched by two threads.
  const std::size_t step =
      (size / parts + largeBlockSize - 1) / largeBlockSize * largeBlockSize;
  std::array<PartRead, maxParts> read{};
  std::array<std::thread, maxParts> threads;
  const auto length = [&](unsigned i) { return std::min(step, size - std::min(size, i * step)); };
  for (unsigned i = 1; i < parts && length(i) > 0; ++i) {
    try {
      threads[i] = std::thread([&read, fd, bytes, i, step, part = length(i)] {
        read[i] = readPart(fd, bytes + i * step, part, i * step);
      });
    } catch (const std::exception&) {
      break;  // no thread: this one reads what is left
    }
  }
  for (unsigned i = 0; i < parts; ++i) {
    if (i == 0 || (!threads[i].joinable() && length(i) > 0)) {
      read[i] = readPart(fd, bytes + i * step, length(i), i * step);
    }
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  std::size_t done = 0;
  for (unsigned i = 0; i < parts; ++i) {
    if (read[i].error != 0) {
      errno = read[i].error;
      return 0;
    }
    done += read[i].done;
    if (read[i].done < length(i)) break;
  }
  return done;
}

bool writeWhole(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace velmora::platform::posix
