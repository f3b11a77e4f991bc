// Shared connections through Winsock. The hosting runtime has started Winsock for the
// process; nothing here starts or stops it.
#include "platform/sockets.h"

#include <winsock2.h>

#include <cstring>

namespace velmora::platform {

static_assert(sizeof(WSAPROTOCOL_INFOW) == protocolInfoSize);
static_assert(sizeof(SOCKET) == sizeof(SocketHandle) && INVALID_SOCKET == invalidSocket);

SocketHandle openSharedSocket(std::span<const std::uint8_t, protocolInfoSize> protocolInfo) {
  // The record lies unaligned inside a task list; WSASocketW gets an aligned copy.
  WSAPROTOCOL_INFOW info;
  std::memcpy(&info, protocolInfo.data(), sizeof info);
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, &info, 0, WSA_FLAG_OVERLAPPED);
}

void closeSocket(SocketHandle socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace velmora::platform
