// One download task handed over by another process, and the queue of one hand-off's tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_memory.h"
#include "platform/sockets.h"
#include "tasks/shared_text.h"

namespace velmora {

// A handed-over connection. The record and all its copies share one; the last holder closes it.
struct SharedSocket {
  explicit SharedSocket(platform::SocketHandle h) : handle(h) {}
  SharedSocket(const SharedSocket&) = delete;
  SharedSocket& operator=(const SharedSocket&) = delete;
  ~SharedSocket();
  platform::SocketHandle handle;
};

// Takes blocks of received data from the platform's large-block memory once they are big.
template <typename T>
using ReceivedBytesAllocator =
    platform::BlockAllocator<T, platform::largeBlockSize, platform::allocateLarge,
                             platform::freeLarge>;

// Bytes already received on a handed-over connection, shared by a record and its copies.
using ReceivedBytes = std::vector<std::uint8_t, ReceivedBytesAllocator<std::uint8_t>>;

// The texts are shared, not copied, between a record and its copies, and between the records
// of one list that carry a text over.
struct TaskRecord {
  std::shared_ptr<SharedSocket> socket;                 // null: no connection
  std::shared_ptr<const ReceivedBytes> recvData;        // null: no bytes
  SharedText url;
  SharedText referer;
  SharedText charset;
  SharedText comments;
  SharedText statUrl;
  SharedText cookie;
  SharedText statClick;
  SharedText browser;
  SharedText fileName;
  SharedText cid;
  SharedText path;
  std::int32_t fileNameOption = 0;
  std::int32_t onlyFromOrigin = 0;
  std::int32_t originThreadCount = 0;
  std::int32_t velmoraExist = 0;
  std::int32_t tickCount = 0;
  std::int32_t specialType = 0;

  platform::SocketHandle socketHandle() const {
    return socket ? socket->handle : platform::invalidSocket;
  }
  std::int32_t recvDataSize() const {
    return recvData ? static_cast<std::int32_t>(recvData->size()) : 0;
  }
};

// Copying a record copies its numbers and shares its texts, connection and received bytes.
using TaskQueue = std::vector<TaskRecord>;

// The url setter: the text up to its first NUL, without the CRs and LFs at its end.
void setUrl(TaskRecord& record, std::u16string_view text);

// The other text setters: the text up to its first NUL.
void setText(SharedText& field, std::u16string_view text);

// A record for a link, as the link hand-off makes it: url, label and sender, in that order.
TaskRecord makeLinkRecord(std::u16string_view url, std::u16string_view statClick,
                          std::u16string_view browser);

}  // namespace velmora
