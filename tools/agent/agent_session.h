// One browser's stream of requests, from the first byte to the end of input: each message
// read, answered with one message, in order.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/agent/frame_reader.h"
#include "tools/agent/request.h"

namespace velmora::agent {

// What a session needs of the world: the browser's name, the window, the answers' way out.
struct SessionServices {
  std::function<std::string()> browserName;  // asked once, at the first hand-off
  std::function<std::string(const Request&, const std::optional<nlohmann::ordered_json>& id,
                            const std::string& browser)>
      handle;  // the answer to a sound request
  std::function<bool(std::string_view answer)> write;  // one answer's bytes, framed here
};

class AgentSession {
 public:
  explicit AgentSession(SessionServices services, std::uint32_t maxFrame = maxRequestBytes)
      : services_(std::move(services)), reader_(maxFrame) {}

  // Takes the next bytes of input; false once an answer could not be written.
  bool feed(const std::uint8_t* data, std::size_t size);
  // The end of input: a message cut short is answered too.
  bool finish();

  // The answer a message gets: parsed, then handled, or the reason it was not.
  std::string answer(std::string_view message);

 private:
  bool write(std::string_view answer);

  SessionServices services_;
  FrameReader reader_;
  bool browserKnown_ = false;
  std::string browser_;
};

// The answer to a request that parsed: a ping probes the window, a download is planned and
// handed over. `version` is the agent's.
std::string handleRequest(const Request& request, const std::optional<nlohmann::ordered_json>& id,
                          const std::string& browser, std::string_view version);

}  // namespace velmora::agent
