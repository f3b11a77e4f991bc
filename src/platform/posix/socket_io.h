// Small socket helpers that the stand-in's window and its senders share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::platform::posix {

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

}  // namespace velmora::platform::posix
