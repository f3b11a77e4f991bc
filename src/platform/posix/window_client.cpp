#include "platform/window_client.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "platform/little_endian.h"
#include "platform/posix/endpoint_path.h"
#include "platform/posix/endpoint_request.h"
#include "platform/posix/socket_io.h"

namespace velmora::platform {

SendResult sendWindowMessage(std::u16string_view className, std::u16string_view title,
                             const WindowMessage& message, std::chrono::milliseconds timeout) {
  SendResult result;
  const std::optional<std::string> path = posix::endpointPath(className, title, false);
  if (!path) return result;
  // The send's time covers the connect too: a window that is stuck with a full queue does
  // not hold the sender beyond it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  posix::ConnectOutcome connected = posix::ConnectOutcome::absent;
  const int fd = posix::connectEndpoint(*path, timeout, connected);
  if (connected == posix::ConnectOutcome::busy) result.outcome = SendOutcome::notResponding;
  if (fd < 0) return result;
  // A window of another user is no window of ours.
  if (!posix::peerIsThisUser(fd)) {
    close(fd);
    return result;
  }

  posix::EndpointRequest request;
  request.message = message.message;
  request.wParam = message.wParam;
  request.lParam = message.lParam;
  std::uint32_t dataSize = 0;
  const std::uint8_t* data = nullptr;
  if (message.copyData) {
    request.dwData = message.copyData->dwData;
    request.hasData = message.copyData->data != nullptr;
    if (request.hasData) {
      dataSize = message.copyData->size;
      data = static_cast<const std::uint8_t*>(message.copyData->data);
    }
  }
  std::uint8_t header[posix::requestHeaderSize];
  posix::encodeRequestHeader(request, dataSize, header);

  std::uint8_t reply[posix::turnedAwaySize] = {};
  bool timedOut = false;
  const bool sent = posix::sendAll(fd, header, sizeof header, deadline) &&
                    posix::sendAll(fd, data, dataSize, deadline);
  // A window that turns the connection away writes its notice before it closes it, so a
  // send cut short by that close still finds it.
  const bool answered =
      sent ? posix::receiveAll(fd, reply, posix::replySize, deadline, timedOut)
           : posix::receiveArrived(fd, reply, posix::replySize) == posix::replySize;
  const bool turnedAway =
      answered && loadLe32(reply) == 0 &&
      posix::receiveArrived(fd, reply + posix::replySize, posix::replySize) == posix::replySize &&
      loadLe32(reply + posix::replySize) == posix::turnedAwayWord;
  close(fd);
  if (turnedAway) {
    result.outcome = SendOutcome::turnedAway;
    return result;
  }
  if (!answered) {
    // A window that closed the connection without an answer, or never answered in time.
    result.outcome = SendOutcome::notResponding;
    return result;
  }
  result.outcome = SendOutcome::handled;
  result.result = static_cast<std::int32_t>(loadLe32(reply));
  return result;
}

}  // namespace velmora::platform
