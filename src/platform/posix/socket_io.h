// Small socket helpers that the stand-in's window and its senders share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/un.h>

namespace velmora::platform::posix {

// A socket address for a path of any length. A socket address holds 107 bytes of path; a
// longer one is reached through its folder, opened for the purpose, as
// /proc/self/fd/N/NAME. The folder stays open while the record lives (for the bind or
// connect that uses the address).
struct EndpointAddress {
  sockaddr_un address{};
  int folder = -1;
  EndpointAddress() = default;
  EndpointAddress(const EndpointAddress&) = delete;
  EndpointAddress& operator=(const EndpointAddress&) = delete;
  ~EndpointAddress();
};

// False, with errno set, when the path's folder cannot be opened (or is a symbolic link).
bool makeEndpointAddress(const std::string& path, EndpointAddress& result);

enum class ConnectOutcome {
  connected,
  absent,  // nothing listens there: no socket, or a stale one
  busy,    // a socket that is bound but did not take the connection within the wait
};

// A connected, blocking, close-on-exec socket to the endpoint at `path`, or -1. A window
// whose thread is stuck stops accepting, and once its listen queue is full a connect
// waits for room: it waits `wait` at most (the outcome is then `busy`).
int connectEndpoint(const std::string& path, std::chrono::milliseconds wait,
                    ConnectOutcome& outcome);

// Whether the process at the other end runs as this process's user.
bool peerIsThisUser(int fd);

// Writes or reads all bytes before the deadline; false on error, end or timeout.
bool sendAll(int fd, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline);
bool receiveAll(int fd, std::uint8_t* bytes, std::size_t size,
                std::chrono::steady_clock::time_point deadline, bool& timedOut);
// Reads what has arrived already, up to `size` bytes, without waiting; returns how many.
std::size_t receiveArrived(int fd, std::uint8_t* bytes, std::size_t size);

}  // namespace velmora::platform::posix
