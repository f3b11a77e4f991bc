// The stand-in's wire format. A request is a header of six little-endian 32-bit words
// (message, wParam, lParam, dwData, flags, cbData) and, for WM_COPYDATA with data, cbData
// bytes. The reply is one little-endian 32-bit word: the window's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/posix/large_memory.h"
#include "platform/window_host.h"

namespace velmora::platform::posix {

inline constexpr std::size_t requestHeaderSize = 24;
inline constexpr std::size_t replySize = 4;
inline constexpr std::uint32_t dataPresentFlag = 1;
inline constexpr std::uint32_t maxRequestData = 64u * 1024 * 1024;
// A connection that the window cannot take (its process has no descriptor or memory to
// spare for it) gets this notice in place of a reply, unread, and is closed: the word 0,
// which a sender that reads one word takes for FALSE, then turnedAwayWord ("TWAY").
inline constexpr std::uint32_t turnedAwayWord = 0x59415754;
inline constexpr std::size_t turnedAwaySize = 8;

// Memory for request data that goes back to the system the moment it is freed: large blocks
// are mapped on their own, so that the bodies of many connections, grown and freed in turn,
// leave no heap behind them, and the unused end of a block is never resident. Blocks from
// this size on are mapped on their own.
inline constexpr std::size_t mappedBlockSize = 256 * 1024;

using RequestBytes =
    std::vector<std::uint8_t, BlockAllocator<std::uint8_t, mappedBlockSize, mapBlock, unmapBlock>>;

struct EndpointRequest {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  std::uint32_t dwData = 0;
  bool hasData = false;
  // More data than its kind may carry: read and dropped, so `data` is empty.
  bool overLimit = false;
  RequestBytes data;
};

enum class ParseStatus { needMore, ready, malformed };

// Takes a connection's bytes as they arrive. Memory grows with the bytes received, never
// with the size a header claims, and never beyond what the request's kind may carry.
class RequestParser {
 public:
  explicit RequestParser(CopyDataLimit limit = nullptr) : limit_(limit) {}
  // Consumes bytes up to the end of one request. `consumed` says how many were taken;
  // on `ready` the request is in take(), and the rest of the input belongs to the next one.
  ParseStatus feed(const std::uint8_t* bytes, std::size_t size, std::size_t& consumed);
  EndpointRequest take();
  // Whether part of a request has arrived.
  bool midRequest() const { return headerFill_ != 0; }
  // The bytes of an unfinished request held so far.
  std::size_t buffered() const { return headerFill_ + (midRequest() ? request_.data.size() : 0); }

 private:
  CopyDataLimit limit_ = nullptr;
  std::uint8_t header_[requestHeaderSize] = {};
  std::size_t headerFill_ = 0;
  std::uint32_t dataSize_ = 0;
  std::uint32_t dropped_ = 0;  // data bytes of an over-limit request read so far
  EndpointRequest request_;
};

// The header of a request, for senders.
void encodeRequestHeader(const EndpointRequest& request, std::uint32_t dataSize,
                         std::uint8_t (&header)[requestHeaderSize]);

}  // namespace velmora::platform::posix
