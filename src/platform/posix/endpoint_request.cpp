#include "platform/posix/endpoint_request.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/little_endian.h"
#include "platform/window_host.h"

namespace velmora::platform::posix {

namespace {

std::uint32_t wordAt(const std::uint8_t* bytes, std::size_t index) {
  return loadLe32(bytes + 4 * index);
}

void putWord(std::uint8_t* bytes, std::size_t index, std::uint32_t value) {
  storeLe32(bytes + 4 * index, value);
}

}  // namespace

ParseStatus RequestParser::feed(const std::uint8_t* bytes, std::size_t size,
                                std::size_t& consumed) {
  consumed = 0;
  if (headerFill_ < requestHeaderSize) {
    const std::size_t take = std::min(size, requestHeaderSize - headerFill_);
    std::copy_n(bytes, take, header_ + headerFill_);
    headerFill_ += take;
    consumed += take;
    if (headerFill_ < requestHeaderSize) return ParseStatus::needMore;

    request_ = EndpointRequest{};
    request_.message = wordAt(header_, 0);
    request_.wParam = wordAt(header_, 1);
    request_.lParam = wordAt(header_, 2);
    request_.dwData = wordAt(header_, 3);
    const std::uint32_t flags = wordAt(header_, 4);
    dataSize_ = wordAt(header_, 5);
    if ((flags & ~dataPresentFlag) != 0) return ParseStatus::malformed;
    request_.hasData = (flags & dataPresentFlag) != 0;
    // Only WM_COPYDATA carries data, and only when it says it has some.
    if (request_.message != copyDataMessage && (request_.hasData || dataSize_ != 0)) {
      return ParseStatus::malformed;
    }
    if (!request_.hasData && dataSize_ != 0) return ParseStatus::malformed;
    if (dataSize_ > maxRequestData) return ParseStatus::malformed;
    dropped_ = 0;
    request_.overLimit = request_.hasData && limit_ != nullptr && dataSize_ > limit_(request_.wParam);
  }
  const std::size_t have = request_.overLimit ? dropped_ : request_.data.size();
  const std::size_t take = std::min(size - consumed, dataSize_ - have);
  if (request_.overLimit) {
    dropped_ += static_cast<std::uint32_t>(take);
  } else {
    try {
      request_.data.insert(request_.data.end(), bytes + consumed, bytes + consumed + take);
    } catch (const std::bad_alloc&) {
      // Without memory for its data the request is refused, as one over its limit is.
      dropped_ = static_cast<std::uint32_t>(have);
      request_.data = RequestBytes();
      request_.overLimit = true;
      dropped_ += static_cast<std::uint32_t>(take);
    }
  }
  consumed += take;
  if (have + take < dataSize_) return ParseStatus::needMore;
  headerFill_ = 0;
  return ParseStatus::ready;
}

EndpointRequest RequestParser::take() { return std::exchange(request_, EndpointRequest{}); }

void encodeRequestHeader(const EndpointRequest& request, std::uint32_t dataSize,
                         std::uint8_t (&header)[requestHeaderSize]) {
  putWord(header, 0, request.message);
  putWord(header, 1, request.wParam);
  putWord(header, 2, request.lParam);
  putWord(header, 3, request.dwData);
  putWord(header, 4, request.hasData ? dataPresentFlag : 0);
  putWord(header, 5, dataSize);
}

}  // namespace velmora::platform::posix
