// The text task path from the carrier text of a WM_COPYDATA kind 2 to the task record.
// Input: one mode byte, then the carrier: odd modes read it as UTF-16 units (low byte
// first), even modes as one unit per byte, which keeps base64 seeds short. The rest of the
// input is also taken as a decoded message, sent through the sender's encoder and read
// back, which must give what the decoded message gives directly.
#include <span>
#include <string>

#include "fuzz_support.h"
#include "intake/text_task.h"
#include "protocol/text_task_writer.h"

using velmora::TaskRecord;
using velmora::fuzz::hasNul;
using velmora::fuzz::require;

namespace {

void checkRecord(const TaskRecord& task) {
  std::u16string url = task.url.str();
  for (char16_t& unit : url) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
  }
  require(url.starts_with(u"http://") || url.starts_with(u"https://") ||
              url.starts_with(u"ftp://"),
          "the url has a scheme");
  require(task.statClick == u"wfp", "the label of a text task");
  for (const velmora::SharedText* field : {&task.url, &task.cookie, &task.referer,
                                           &task.fileName, &task.browser}) {
    require(!hasNul(*field), "a field ends at its first NUL");
  }
}

bool sameTask(const TaskRecord& a, const TaskRecord& b) {
  return a.url == b.url && a.cookie == b.cookie && a.referer == b.referer &&
         a.fileName == b.fileName && a.browser == b.browser && a.statClick == b.statClick;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* rest = data + 1;
  const std::size_t restSize = size - 1;
  const std::u16string carrier =
      data[0] % 2 ? velmora::fuzz::utf16Units(rest, restSize)
                  : velmora::fuzz::widened({reinterpret_cast<const char*>(rest), restSize});

  if (const auto task = velmora::readTextTaskMessage(carrier)) checkRecord(*task);

  // The hand-off: the message's task, or none.
  const velmora::HandOffTasks tasks = velmora::textTaskHandOff(carrier);
  require(tasks.size() <= 1, "one text task at most");
  require(tasks.size() == (!carrier.empty() && velmora::readTextTaskMessage(carrier) ? 1u : 0u),
          "the hand-off holds the message's task");

  if (restSize <= velmora::maxDecodedTextTaskSize) {
    const std::string_view message(reinterpret_cast<const char*>(rest), restSize);
    const std::string encoded =
        velmora::base64Encode(std::span<const std::uint8_t>(rest, restSize));
    const auto sent = velmora::readTextTaskMessage(velmora::fuzz::widened(encoded));
    const auto direct = velmora::readDecodedTextTask(message.substr(0, message.find('\0')));
    require(sent.has_value() == direct.has_value(), "the carrier holds the message it encodes");
    if (sent) require(sameTask(*sent, *direct), "the carrier's task is the message's task");
  }
  return 0;
}
