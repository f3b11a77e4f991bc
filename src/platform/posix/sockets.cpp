// The stand-in's sockets. A protocol record describes another process's Windows socket;
// nothing here can open a descriptor of that connection, so every hand-off yields
// invalidSocket and the task is read on without a connection.
#include "platform/sockets.h"

#include <unistd.h>

#include <limits>

namespace velmora::platform {

SocketHandle openSharedSocket(std::span<const std::uint8_t, protocolInfoSize>) {
  return invalidSocket;
}

void closeSocket(SocketHandle socket) {
  if (socket <= static_cast<SocketHandle>(std::numeric_limits<int>::max())) {
    ::close(static_cast<int>(socket));
  }
}

}  // namespace velmora::platform
