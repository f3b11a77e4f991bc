// The POSIX endpoint's request parser on any byte stream, split anywhere. Input: a count k
// (one byte, taken modulo 16), k chunk lengths (two bytes each, LE), then the stream. The
// stream is fed whole, in the chunks given (used round and round, 0 feeding nothing), and
// one byte at a time, the way the window thread feeds what each read returns; all three
// must see the same requests and stop at the same malformed header.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/posix/endpoint_request.h"
#include "platform/window_host.h"

using velmora::fuzz::require;
using velmora::platform::posix::EndpointRequest;
using velmora::platform::posix::ParseStatus;
using velmora::platform::posix::RequestParser;

namespace {

struct Event {
  bool malformed = false;
  std::size_t end = 0;  // stream offset where the request, or the fault, was found
  EndpointRequest request;
};

bool operator==(const Event& a, const Event& b) {
  return a.malformed == b.malformed && a.end == b.end && a.request.message == b.request.message &&
         a.request.wParam == b.request.wParam && a.request.lParam == b.request.lParam &&
         a.request.dwData == b.request.dwData && a.request.hasData == b.request.hasData &&
         a.request.data == b.request.data;
}

struct Outcome {
  std::vector<Event> events;
  bool midRequest = false;
};

// Feeds one read's bytes as the window thread does: until they are used up or the
// connection is to be closed. False once it is.
bool feedRead(RequestParser& parser, const std::uint8_t* bytes, std::size_t size,
              std::size_t& streamAt, Outcome& outcome) {
  std::size_t offset = 0;
  do {
    std::size_t consumed = ~std::size_t{0};
    const ParseStatus status = parser.feed(bytes + offset, size - offset, consumed);
    require(consumed <= size - offset, "consumes no more than it was given");
    require(status != ParseStatus::needMore || consumed == size - offset,
            "wanting more, it has taken everything");
    require(size == offset || consumed > 0 || status == ParseStatus::malformed,
            "every call with bytes makes progress");
    offset += consumed;
    streamAt += consumed;
    if (status == ParseStatus::malformed) {
      outcome.events.push_back({true, streamAt, {}});
      return false;
    }
    if (status == ParseStatus::ready) {
      require(!parser.midRequest(), "a finished request leaves nothing behind");
      outcome.events.push_back({false, streamAt, parser.take()});
    }
  } while (offset < size);
  return true;
}

Outcome parse(const std::uint8_t* stream, std::size_t size, const std::vector<std::size_t>& chunks) {
  RequestParser parser;
  Outcome outcome;
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < size) {
    std::size_t length = size - at;
    if (!chunks.empty()) length = std::min(length, chunks[next++ % chunks.size()]);
    // A read of its own, exactly sized, so that a read beyond it is caught.
    std::vector<std::uint8_t> read(stream + at, stream + at + length);
    std::size_t streamAt = at;
    if (!feedRead(parser, read.data(), read.size(), streamAt, outcome)) return outcome;
    at += length;
  }
  outcome.midRequest = parser.midRequest();
  return outcome;
}

void checkRequests(const Outcome& outcome, const std::uint8_t* stream) {
  std::size_t begin = 0;
  for (const Event& event : outcome.events) {
    if (event.malformed) break;
    const EndpointRequest& request = event.request;
    require(request.data.size() <= velmora::platform::posix::maxRequestData, "data within the cap");
    require(request.hasData || request.data.empty(), "no data without the flag");
    require(request.message == velmora::platform::copyDataMessage || !request.hasData, "data only with WM_COPYDATA");
    // Encoded again, the request is the bytes it was read from.
    std::uint8_t header[velmora::platform::posix::requestHeaderSize];
    encodeRequestHeader(request, static_cast<std::uint32_t>(request.data.size()), header);
    require(event.end - begin == sizeof header + request.data.size(), "the request's length");
    require(std::memcmp(header, stream + begin, sizeof header) == 0, "the header as read");
    require(std::equal(request.data.begin(), request.data.end(), stream + begin + sizeof header),
            "the data as read");
    begin = event.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t k = data[0] % 16;
  if (size < 1 + 2 * k) return 0;
  std::vector<std::size_t> chunks;
  for (std::size_t i = 0; i < k; ++i) chunks.push_back(velmora::platform::loadLe16(data + 1 + 2 * i));
  // Empty reads alone would never get through the stream.
  if (std::all_of(chunks.begin(), chunks.end(), [](std::size_t n) { return n == 0; })) chunks.clear();
  const std::uint8_t* stream = data + 1 + 2 * k;
  const std::size_t streamSize = size - 1 - 2 * k;

  const Outcome whole = parse(stream, streamSize, {});
  checkRequests(whole, stream);
  if (!chunks.empty()) {
    const Outcome split = parse(stream, streamSize, chunks);
    require(split.events == whole.events && split.midRequest == whole.midRequest,
            "the chunks a stream arrives in change nothing");
  }
  const Outcome bytewise = parse(stream, streamSize, {1});
  require(bytewise.events == whole.events && bytewise.midRequest == whole.midRequest,
          "byte by byte changes nothing");
  return 0;
}
