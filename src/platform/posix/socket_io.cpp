#include "platform/posix/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::platform::posix {

namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

// Waits until the socket is ready for `events`; false on timeout (with timedOut set) or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
             bool* timedOut) {
  for (;;) {
    pollfd polled{fd, events, 0};
    const int ready = poll(&polled, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready == 0) {
      if (timedOut) *timedOut = true;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace

EndpointAddress::~EndpointAddress() {
  if (folder >= 0) close(folder);
}

bool makeEndpointAddress(const std::string& path, EndpointAddress& result) {
  result.address.sun_family = AF_UNIX;
  if (path.size() < sizeof result.address.sun_path) {
    std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
    return true;
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    errno = ENAMETOOLONG;
    return false;
  }
  result.folder =
      open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (result.folder < 0) return false;
  const std::string shortPath =
      "/proc/self/fd/" + std::to_string(result.folder) + path.substr(slash);
  if (shortPath.size() >= sizeof result.address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(result.address.sun_path, shortPath.c_str(), shortPath.size() + 1);
  return true;
}

int connectEndpoint(const std::string& path, std::chrono::milliseconds wait,
                    ConnectOutcome& outcome) {
  outcome = ConnectOutcome::absent;
  EndpointAddress endpoint;
  if (!makeEndpointAddress(path, endpoint)) return -1;
  const sockaddr_un& address = endpoint.address;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A Unix-domain connect to a full queue waits for room as long as the send timeout says
  // (for ever without one), then fails with EAGAIN.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    const long long micros = std::max<long long>(left.count(), 1000);
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(micros / 1000000);
    limit.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      outcome = ConnectOutcome::connected;
      return fd;
    }
    if (errno == EINTR && std::chrono::steady_clock::now() < deadline) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == EINTR ||
        errno == ETIMEDOUT) {
      outcome = ConnectOutcome::busy;
    }
    break;
  }
  close(fd);
  return -1;
}

bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  return peer.uid == geteuid();
}

bool sendAll(int fd, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline, nullptr)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool receiveAll(int fd, std::uint8_t* bytes, std::size_t size,
                std::chrono::steady_clock::time_point deadline, bool& timedOut) {
  timedOut = false;
  while (size > 0) {
    const ssize_t got = recv(fd, bytes, size, MSG_DONTWAIT);
    if (got > 0) {
      bytes += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline, &timedOut)) return false;
      continue;
    }
    return false;
  }
  return true;
}

std::size_t receiveArrived(int fd, std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = recv(fd, bytes + done, size - done, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace velmora::platform::posix
