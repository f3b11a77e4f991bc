// velmora-bench-sender: hands over links back to back, each send waiting for its reply, and
// prints when it began and ended.
//
//   velmora-bench-sender (--window | --socket PATH --format wire|json) --count N
//                        [--sender S] [--gap-us G] [--wait-go]
//
// Every sender keeps one connection for all its sends, so that what is measured is the
// hand-off and not the connect. --window: the module's window, found by its class and
// title and checked to be of this user as the product's client finds it; wire: the limit
// pair at PATH. Both get WM_COPYDATA kind 1 with the link as UTF-16 and its NUL, written
// by the product's own request writer, header and data in one write. json: one line of the
// task as JSON, for the peer. Every answer is 4 bytes. --gap-us sleeps between a reply and
// the next send (0.5 to 1.5 times G, so that the sends do not fall into step with
// anything), which leaves the host idle when the next link comes. --wait-go connects,
// prints "ready" and waits for a line on standard input, so that several senders start
// together. The result is one JSON line.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handoff.h"
#include "monotonic_clock.h"
#include "platform/little_endian.h"
#include "platform/posix/endpoint_path.h"
#include "platform/posix/endpoint_request.h"
#include "platform/posix/socket_io.h"
#include "platform/text.h"
#include "protocol/messages.h"
#include "protocol/window_identity.h"

namespace {

namespace platform = velmora::platform;
namespace posix = velmora::platform::posix;

enum class Target { window, wire, json };

// As long as velmora-send waits by default; the bench's hosts answer in microseconds.
constexpr std::chrono::milliseconds sendTimeout{20000};

int fail(const char* what) {
  std::fprintf(stderr, "velmora-bench-sender: %s\n", what);
  return 1;
}

constexpr std::string_view jsonHead = "{\"url\":\"";
constexpr std::string_view jsonTail =
    "\",\"cookie\":\"\",\"referer\":\"\",\"fileName\":\"\",\"browser\":\"ShellOpen\","
    "\"statClick\":\"Magnet\",\"specialType\":0}\n";

// What one hand-off sends, and where its link sits in it (a character every `stride` bytes).
// Every link has the same length, so the hand-offs of a run reuse the bytes of the first.
struct Encoded {
  std::vector<std::uint8_t> bytes;
  std::size_t linkAt = 0;
  std::size_t stride = 1;
};

// The link as WM_COPYDATA kind 1 carries it: UTF-16, low byte first, and a NUL.
std::vector<std::uint8_t> linkData(const char* link) {
  std::vector<std::uint8_t> data;
  platform::appendUtf16Le(data, platform::utf8ToUtf16(link));
  data.push_back(0);
  data.push_back(0);
  return data;
}

Encoded encode(Target target, const char* link) {
  Encoded out;
  if (target == Target::json) {
    out.bytes.assign(jsonHead.begin(), jsonHead.end());
    out.linkAt = out.bytes.size();
    out.bytes.insert(out.bytes.end(), link, link + HANDOFF_LINK_LENGTH);
    out.bytes.insert(out.bytes.end(), jsonTail.begin(), jsonTail.end());
    return out;
  }
  const std::vector<std::uint8_t> data = linkData(link);
  out.stride = 2;
  posix::EndpointRequest request;
  request.message = platform::copyDataMessage;
  request.wParam = static_cast<std::uint32_t>(velmora::CopyDataKind::link);
  request.dwData = request.wParam;
  request.hasData = true;
  std::uint8_t header[posix::requestHeaderSize];
  posix::encodeRequestHeader(request, static_cast<std::uint32_t>(data.size()), header);
  out.bytes.assign(header, header + sizeof header);
  out.bytes.insert(out.bytes.end(), data.begin(), data.end());
  out.linkAt = sizeof header;
  return out;
}

// The link's ASCII characters in their places, one unit (or byte) each.
void place(Encoded& encoded, const char* link) {
  for (std::size_t i = 0; i < HANDOFF_LINK_LENGTH; ++i) {
    encoded.bytes[encoded.linkAt + i * encoded.stride] = static_cast<std::uint8_t>(link[i]);
  }
}

void stamp(Encoded& encoded, std::uint64_t time) {
  const std::size_t timeAt = encoded.linkAt + HANDOFF_TIME_OFFSET * encoded.stride;
  for (int i = 19; i >= 0; --i) {
    encoded.bytes[timeAt + static_cast<std::size_t>(i) * encoded.stride] =
        static_cast<std::uint8_t>('0' + time % 10);
    time /= 10;
  }
}

void pauseFor(std::uint32_t gapUs) {
  if (gapUs == 0) return;
  const std::uint64_t ns = static_cast<std::uint64_t>(gapUs) * 500 +
                           static_cast<std::uint64_t>(std::rand()) %
                               (static_cast<std::uint64_t>(gapUs) * 1000 + 1);
  timespec wait{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// A connection to the module's window, found as the product's client finds it; -1 when
// there is none of this user.
int connectToWindow() {
  const std::optional<std::string> path =
      posix::endpointPath(velmora::windowClassName, velmora::windowTitle, false);
  if (!path) return -1;
  posix::ConnectOutcome connected = posix::ConnectOutcome::absent;
  const int fd = posix::connectEndpoint(*path, sendTimeout, connected);
  if (fd >= 0 && !posix::peerIsThisUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request on the connection, and its 4-byte answer.
bool sendOnConnection(int fd, const std::vector<std::uint8_t>& request) {
  const auto deadline = std::chrono::steady_clock::now() + sendTimeout;
  std::uint8_t reply[posix::replySize];
  bool timedOut = false;
  return posix::sendAll(fd, request.data(), request.size(), deadline) &&
         posix::receiveAll(fd, reply, sizeof reply, deadline, timedOut);
}

}  // namespace

int main(int argc, char** argv) {
  const char* socketPath = nullptr;
  bool window = false;
  Target format = Target::wire;
  unsigned long count = 0;
  unsigned long sender = 0;
  unsigned long gapUs = 0;
  bool waitGo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--wait-go") {
      waitGo = true;
      continue;
    }
    if (arg == "--window") {
      window = true;
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return fail("every option but --window and --wait-go wants a value");
    ++i;
    if (arg == "--socket") {
      socketPath = value;
    } else if (arg == "--format") {
      if (std::strcmp(value, "wire") == 0) {
        format = Target::wire;
      } else if (std::strcmp(value, "json") == 0) {
        format = Target::json;
      } else {
        return fail("--format wants wire or json");
      }
    } else if (arg == "--count") {
      count = std::strtoul(value, nullptr, 10);
    } else if (arg == "--sender") {
      sender = std::strtoul(value, nullptr, 10);
    } else if (arg == "--gap-us") {
      gapUs = std::strtoul(value, nullptr, 10);
    } else {
      return fail("unknown option");
    }
  }
  if (window == (socketPath != nullptr) || count == 0 || sender > 999 || gapUs > 1000000) {
    return fail("usage: (--window | --socket PATH --format wire|json) --count N "
                "[--sender S<1000] [--gap-us G] [--wait-go]");
  }
  const Target target = window ? Target::window : format;
  std::srand(static_cast<unsigned>(sender * 7919 + 1));

  posix::ConnectOutcome connected = posix::ConnectOutcome::absent;
  const int fd = target == Target::window ? connectToWindow()
                                          : posix::connectEndpoint(socketPath, sendTimeout, connected);
  if (fd < 0) return fail(target == Target::window ? "no window" : "cannot connect");
  if (waitGo) {
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return fail("no go");
  }

  char link[HANDOFF_LINK_LENGTH + 1];
  handoff_link(link, static_cast<std::uint32_t>(sender), 0, 0);
  Encoded encoded = encode(target, link);
  const std::uint64_t start = monotonic_ns();
  for (unsigned long n = 0; n < count; ++n) {
    handoff_link(link, static_cast<std::uint32_t>(sender), static_cast<std::uint32_t>(n), 0);
    place(encoded, link);
    stamp(encoded, monotonic_ns());
    if (!sendOnConnection(fd, encoded.bytes)) return fail("no reply");
    pauseFor(static_cast<std::uint32_t>(gapUs));
  }
  const std::uint64_t end = monotonic_ns();
  close(fd);
  std::printf("{\"sender\":%lu,\"count\":%lu,\"start\":\"%llu\",\"end\":\"%llu\"}\n", sender,
              count, static_cast<unsigned long long>(start),
              static_cast<unsigned long long>(end));
  return 0;
}
