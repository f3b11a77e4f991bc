// The native-messaging agent's frame reader, request parser and choice of window message,
// on any byte stream, split anywhere. Input: a mode byte (bit 0: framed), a count k (one
// byte, modulo 16), k chunk lengths (two bytes each, LE), then the stream. A framed stream
// is cut at every 0xFF byte (which UTF-8 never holds) into messages that each get their
// length; otherwise it is taken as it stands, lengths and all. The stream is fed whole, in
// the chunks given and one byte at a time: all three must give the same answers, one for
// each message and one for a message the input ends inside. Every hand-off the agent would
// send is read back with the window's own readers and must give every item unchanged.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "intake/text_task.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "platform/window_host.h"
#include "protocol/messages.h"
#include "protocol/text_task_format.h"
#include "tasklist/task_list_reader.h"
#include "tools/agent/agent_session.h"
#include "tools/agent/hand_off.h"
#include "window/background_window.h"

using velmora::fuzz::require;
namespace agent = velmora::agent;

namespace {

// Small enough that messages over it are within the fuzzer's reach.
constexpr std::uint32_t fuzzCap = 2048;
constexpr std::string_view browser = "fuzz.exe";

void checkRoundTrip(const std::vector<agent::DownloadItem>& items) {
  const agent::HandOffPlan plan = agent::planHandOff(items, browser);
  if (!plan.handOff) {
    require(!plan.problem.message.empty(), "a refusal says why");
    return;
  }
  velmora::HandOffTasks tasks;
  if (plan.handOff->via == agent::HandOffVia::taskList) {
    const std::vector<std::uint8_t>& list = plan.handOff->bytes;
    const std::int32_t read =
        velmora::readTaskList(velmora::TaskListVariant::utf16, list.data(), list.size(), tasks);
    require(read == static_cast<std::int32_t>(items.size()), "the list is read whole");
  } else {
    require(items.size() == 1, "a text task message carries one item");
    const std::vector<std::uint8_t>& bytes = plan.handOff->bytes;
    // Read as the window reads a WM_COPYDATA block.
    const velmora::platform::CopyData block{
        static_cast<std::uint32_t>(velmora::CopyDataKind::textTask), bytes.data(),
        static_cast<std::uint32_t>(bytes.size())};
    tasks = velmora::textTaskHandOff(velmora::copyDataText(block));
  }
  require(tasks.size() == items.size(), "one task for each item");
  std::size_t i = 0;
  for (const velmora::TaskRecord& task : tasks) {
    const agent::DownloadItem& item = items[i++];
    using velmora::platform::utf8ToUtf16;
    require(task.url == utf8ToUtf16(item.url), "the url unchanged");
    require(task.referer == utf8ToUtf16(item.referrer), "the referrer unchanged");
    require(task.cookie == utf8ToUtf16(item.cookie), "the cookie unchanged");
    require(task.fileName == utf8ToUtf16(item.fileName), "the file name unchanged");
    require(task.browser == utf8ToUtf16(browser), "the browser unchanged");
  }
}

std::vector<std::string> run(const std::uint8_t* stream, std::size_t size,
                             const std::vector<std::size_t>& chunks) {
  std::vector<std::string> answers;
  agent::SessionServices services;
  services.browserName = [] { return std::string(browser); };
  services.handle = [](const agent::Request& request,
                       const std::optional<nlohmann::ordered_json>& id, const std::string&) {
    if (request.type != agent::RequestType::ping) checkRoundTrip(request.items);
    return agent::okAnswer(id);
  };
  services.write = [&answers](std::string_view framed) {
    require(framed.size() >= 4, "an answer has its length");
    std::uint32_t length = 0;
    std::memcpy(&length, framed.data(), 4);
    require(length == framed.size() - 4, "the length is the answer's");
    answers.emplace_back(framed.substr(4));
    return true;
  };
  agent::AgentSession session(std::move(services), fuzzCap);
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < size) {
    std::size_t length = size - at;
    if (!chunks.empty()) length = std::min(length, chunks[next++ % chunks.size()]);
    // A read of its own, exactly sized, so that a read beyond it is caught.
    const std::vector<std::uint8_t> read(stream + at, stream + at + length);
    session.feed(read.data(), read.size());
    at += length;
  }
  session.finish();
  return answers;
}

// How many answers the stream must get: one a message, and one for a message cut short.
std::size_t messagesIn(const std::uint8_t* stream, std::size_t size) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < size) {
    ++count;
    if (size - at < 4) break;
    std::uint32_t length = 0;
    std::memcpy(&length, stream + at, 4);
    if (length > size - at - 4) break;
    at += 4 + length;
  }
  return count;
}

void checkAnswer(const std::string& answer) {
  require(answer.size() < 4096, "an answer stays small");
  const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  require(parsed.is_object() && parsed.contains("ok") && parsed["ok"].is_boolean(), "an answer says ok");
  if (parsed["ok"]) return;
  const std::string error = parsed.value("error", "");
  require(error == "bad-request" || error == "too-large", "a parser's refusal is one of its two");
  require(parsed.contains("message") && parsed["message"].is_string(), "a refusal says why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool framed = (data[0] & 1) != 0;
  const std::size_t k = data[1] % 16;
  if (size < 2 + 2 * k) return 0;
  std::vector<std::size_t> chunks;
  for (std::size_t i = 0; i < k; ++i) chunks.push_back(velmora::platform::loadLe16(data + 2 + 2 * i));
  if (std::all_of(chunks.begin(), chunks.end(), [](std::size_t n) { return n == 0; })) chunks.clear();
  const std::uint8_t* rest = data + 2 + 2 * k;
  const std::size_t restSize = size - 2 - 2 * k;

  std::vector<std::uint8_t> stream;
  if (framed) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= restSize; ++i) {
      if (i < restSize && rest[i] != 0xFF) continue;
      const auto length = static_cast<std::uint32_t>(i - begin);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&length);
      stream.insert(stream.end(), bytes, bytes + 4);
      stream.insert(stream.end(), rest + begin, rest + i);
      begin = i + 1;
    }
  } else {
    stream.assign(rest, rest + restSize);
  }

  const std::vector<std::string> whole = run(stream.data(), stream.size(), {});
  require(whole.size() == messagesIn(stream.data(), stream.size()), "one answer a message");
  for (const std::string& answer : whole) checkAnswer(answer);
  if (!chunks.empty()) {
    require(run(stream.data(), stream.size(), chunks) == whole, "the chunks a stream arrives in change nothing");
  }
  require(run(stream.data(), stream.size(), {1}) == whole, "byte by byte changes nothing");
  return 0;
}
