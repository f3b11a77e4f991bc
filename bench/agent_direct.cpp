// The reference for what the agent adds to a hand-off: the same request, parsed and planned
// once, then handed to the window directly, COUNT times, one after another, as the agent's
// own delivery does it. Prints each hand-off's time in microseconds, on one line.
//
//   velmora-bench-agent-direct COUNT REQUEST_JSON
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/agent/hand_off.h"
#include "tools/agent/request.h"
#include "tools/agent/window_delivery.h"

int main(int argc, char** argv) {
  using namespace velmora::agent;
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmora-bench-agent-direct COUNT REQUEST_JSON\n");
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
  std::string line;
  for (long i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (const auto problem = deliverHandOff(*plan.handOff)) {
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
