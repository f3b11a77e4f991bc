// Connections that another process hands over with its protocol record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::platform {

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle invalidSocket = ~SocketHandle{0};

// Size of the protocol record that describes a shared connection.
inline constexpr std::size_t protocolInfoSize = 628;

// Opens this process's own descriptor of the connection that the record describes;
// invalidSocket when that is not possible.
SocketHandle openSharedSocket(std::span<const std::uint8_t, protocolInfoSize> protocolInfo);

void closeSocket(SocketHandle socket);

}  // namespace velmora::platform
