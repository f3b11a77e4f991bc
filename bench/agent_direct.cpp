// The reference for what the agent adds to a hand-off: the same request, parsed and planned
// once, then handed to the window directly, COUNT times, one after another, as the agent's
// own delivery does it. Prints each hand-off's time in microseconds, on one line.
//
//   velmora-bench-agent-direct COUNT REQUEST_JSON [--bare-link]
//
// With --bare-link it hands over the request's url alone, as a link (WM_COPYDATA kind 1):
// the least a hand-off can be, the reference for what the agent adds to one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "tools/agent/hand_off.h"
#include "tools/agent/request.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "platform/window_client.h"
#include "protocol/messages.h"
#include "protocol/window_identity.h"
#include "tools/agent/window_delivery.h"

int main(int argc, char** argv) {
  using namespace velmora::agent;
  const bool bareLink = argc == 4 && std::strcmp(argv[3], "--bare-link") == 0;
  if (argc != 3 && !bareLink) {
    std::fprintf(stderr, "usage: velmora-bench-agent-direct COUNT REQUEST_JSON [--bare-link]\n");
    return 64;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  const ParsedRequest parsed = parseRequest(argv[2]);
  if (!parsed.request) {
    std::fprintf(stderr, "velmora-bench-agent-direct: %s\n", parsed.problem.message.c_str());
    return 1;
  }
  const HandOffPlan plan = planHandOff(parsed.request->items, "bench");
  if (!plan.handOff) {
    std::fprintf(stderr, "velmora-bench-agent-direct: %s\n", plan.problem.message.c_str());
    return 1;
  }
  std::vector<std::uint8_t> link;
  velmora::platform::appendUtf16Le(link, velmora::platform::utf8ToUtf16(parsed.request->items[0].url));
  link.push_back(0);
  link.push_back(0);
  std::string line;
  for (long i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (bareLink) {
      velmora::platform::CopyData copyData;
      copyData.dwData = static_cast<std::uint32_t>(velmora::CopyDataKind::link);
      copyData.data = link.data();
      copyData.size = static_cast<std::uint32_t>(link.size());
      velmora::platform::WindowMessage message;
      message.message = velmora::platform::copyDataMessage;
      message.wParam = copyData.dwData;
      message.copyData = &copyData;
      const auto sent = velmora::platform::sendWindowMessage(velmora::windowClassName, velmora::windowTitle,
                                                             message, windowTimeout);
      if (sent.outcome != velmora::platform::SendOutcome::handled) {
        std::fprintf(stderr, "velmora-bench-agent-direct: the link was not handed over\n");
        return 1;
      }
    } else if (const auto problem = deliverHandOff(*plan.handOff)) {
      std::fprintf(stderr, "velmora-bench-agent-direct: %s\n", problem->message.c_str());
      return 1;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    line += std::to_string(std::chrono::duration<double, std::micro>(took).count());
    line += i + 1 < count ? " " : "\n";
  }
  std::fputs(line.c_str(), stdout);
  return 0;
}
