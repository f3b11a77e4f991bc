// Small socket helpers that the stand-in's window and its senders share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::platform::posix {

// A connected, blocking, close-on-exec socket to the endpoint at `path`, or -1.
int connectEndpoint(const std::string& path);

// Whether the process at the other end runs as this process's user.
bool peerIsThisUser(int fd);

// Writes or reads all bytes before the deadline; false on error, end or timeout.
bool sendAll(int fd, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline);
bool receiveAll(int fd, std::uint8_t* bytes, std::size_t size,
                std::chrono::steady_clock::time_point deadline, bool& timedOut);

}  // namespace velmora::platform::posix
