// A connection handed over in a task list: the queued record's descriptor is a working
// descriptor of the sender's connection, shared by the record's copies, and closed once
// the last of them is gone.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "tasklist/task_list_reader.h"
#include "protocol/task_list_writer.h"

namespace velmora {
namespace {

// The host runtime starts Winsock for the process; a test does it itself.
struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

// Both ends of a TCP connection on loopback.
struct LoopbackPair {
  SOCKET sender = INVALID_SOCKET;  // the end a sender would hand over
  SOCKET peer = INVALID_SOCKET;    // the far end, standing for the server

  LoopbackPair() {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      sender = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        peer = accept(listener, nullptr, nullptr);
      }
    }
    closesocket(listener);
    const DWORD timeoutMs = 5000;
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
  }
  ~LoopbackPair() {
    if (sender != INVALID_SOCKET) closesocket(sender);
    if (peer != INVALID_SOCKET) closesocket(peer);
  }
};

TEST(SocketHandOff, QueuedRecordHoldsAWorkingDescriptorUntilTheQueueLetsGo) {
  Winsock winsock;
  LoopbackPair connection;
  ASSERT_NE(connection.peer, INVALID_SOCKET) << WSAGetLastError();

  // What a sender does: describe its connection for the manager's process, then let its
  // own descriptor go, so the manager's is the only one left.
  WSAPROTOCOL_INFOW info;
  ASSERT_EQ(WSADuplicateSocketW(connection.sender, GetCurrentProcessId(), &info), 0)
      << WSAGetLastError();
  closesocket(connection.sender);
  connection.sender = INVALID_SOCKET;

  std::vector<std::uint8_t> record(sizeof info);
  std::memcpy(record.data(), &info, sizeof info);
  const std::uint8_t received[] = {'G', 'E', 'T'};
  TaskListWriter writer(TaskListVariant::utf16);
  ASSERT_TRUE(writer.beginTask());
  ASSERT_TRUE(writer.text("URL", "http://host/file"));
  ASSERT_TRUE(writer.protocolInfo(record)) << writer.error();
  ASSERT_TRUE(writer.receivedData(received)) << writer.error();

  HandOffTasks queue;
  std::int32_t skip = 0;
  std::uint32_t words[4] = {};
  ASSERT_EQ(readTaskListW(writer.bytes().data(), static_cast<std::uint32_t>(writer.size()), skip,
                          words[0], words[1], words[2], words[3], queue),
            1);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.front().specialType, 18);
  const auto handle = static_cast<SOCKET>(queue.front().socketHandle());
  ASSERT_NE(handle, INVALID_SOCKET);

  // Bytes sent through the module's descriptor arrive at the far end.
  ASSERT_EQ(send(handle, "ping", 4, 0), 4) << WSAGetLastError();
  char buffer[16] = {};
  ASSERT_EQ(recv(connection.peer, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::memcmp(buffer, "ping", 4), 0);

  // A copy shares the connection; only when the last holder goes is it closed, and the far
  // end then reads the end of the stream.
  HandOffTasks copies = queue;
  queue.clear();
  ASSERT_EQ(send(static_cast<SOCKET>(copies.front().socketHandle()), "x", 1, 0), 1);
  ASSERT_EQ(recv(connection.peer, buffer, sizeof buffer, 0), 1);
  copies.clear();
  EXPECT_EQ(recv(connection.peer, buffer, sizeof buffer, 0), 0);
}

}  // namespace
}  // namespace velmora
