#include "tools/agent/agent_session.h"

#include <cstring>

#include "tools/agent/hand_off.h"
#include "tools/agent/window_delivery.h"

namespace velmora::agent {

bool AgentSession::write(std::string_view answer) {
  // The length goes first, in this machine's byte order, as the browser reads it.
  const auto length = static_cast<std::uint32_t>(answer.size());
  std::string framed(sizeof length, '\0');
  std::memcpy(framed.data(), &length, sizeof length);
  framed.append(answer);
  return services_.write(framed);
}

std::string AgentSession::answer(std::string_view message) {
  const ParsedRequest parsed = parseRequest(message);
  if (!parsed.request) return problemAnswer(parsed.id, parsed.problem);
  if (!browserKnown_ && parsed.request->type != RequestType::ping) {
    browser_ = services_.browserName();
    browserKnown_ = true;
  }
  return services_.handle(*parsed.request, parsed.id, browser_);
}

bool AgentSession::feed(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    std::size_t consumed = 0;
    const FrameStatus status = reader_.feed(data, size, consumed);
    data += consumed;
    size -= consumed;
    if (status == FrameStatus::frame && !write(answer(reader_.take()))) return false;
    if (status == FrameStatus::tooLarge &&
        !write(problemAnswer(std::nullopt,
                             {answerError::tooLarge, "a message holds at most " +
                                                         std::to_string(maxRequestBytes) +
                                                         " bytes; this one was skipped"}))) {
      return false;
    }
  }
  return true;
}

bool AgentSession::finish() {
  if (!reader_.midFrame()) return true;
  if (reader_.skipping()) {
    return write(problemAnswer(std::nullopt, {answerError::tooLarge,
                                              "the input ended inside a message over the limit"}));
  }
  return write(problemAnswer(std::nullopt,
                             {answerError::badRequest, "the input ended inside a message"}));
}

std::string handleRequest(const Request& request, const std::optional<nlohmann::ordered_json>& id,
                          const std::string& browser, std::string_view version) {
  if (request.type == RequestType::ping) {
    switch (probeWindow()) {
      case WindowState::running: return pingAnswer(id, true, version);
      case WindowState::absent: return pingAnswer(id, false, version);
      case WindowState::notResponding:
        return problemAnswer(id, {answerError::notResponding,
                                  "the download manager did not answer in time"});
    }
  }
  const HandOffPlan plan = planHandOff(request.items, browser);
  if (!plan.handOff) return problemAnswer(id, plan.problem);
  if (const std::optional<Problem> problem = deliverHandOff(*plan.handOff)) {
    return problemAnswer(id, *problem);
  }
  return okAnswer(id);
}

}  // namespace velmora::agent
