#include "intake/text_task.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#include "intake/text_task_decode.h"
#include "platform/text.h"
#include "protocol/text_task_format.h"
#include "tasks/text_conversions.h"

namespace velmora {

namespace {

constexpr std::u16string_view textTaskLabel = u"wfp";

// Units beyond what the decoder can read cannot change the message, so a huge carrier is cut
// before it is converted. Every unit converts to at least one byte, and a unit that is not
// ASCII converts to bytes outside the alphabet, so the cut is invisible.
constexpr std::size_t carrierUnitsRead = base64CharactersRead(maxDecodedTextTaskSize);

struct OptionalTag {
  std::string_view tag;
  SharedText TaskRecord::*field;
};

constexpr OptionalTag optionalTags[] = {
    {textTaskTag::cookie, &TaskRecord::cookie},
    {textTaskTag::referer, &TaskRecord::referer},
    {textTaskTag::attachment, &TaskRecord::fileName},
    {textTaskTag::processName, &TaskRecord::browser},
};

// Empty when the value is empty once decoded (a malformed escape empties it too).
std::u16string decodeUrlValue(std::string_view value) {
  std::string bytes = percentDecode(value);
  // An escaped zero byte ends the url.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  std::u16string url = utf8ToUtf16CutAtNul(bytes);
  // A url of nothing but line ends is empty: the record's url loses them anyway.
  url.resize(withoutLineEnds(url).size());
  if (url.empty()) return url;
  // Senders send scheme-less urls and rely on the prefix.
  if (!startsWithKeptScheme(url)) url.insert(0, textTaskUrlPrefix);
  repairMisdecodedUtf8(url);
  return url;
}

}  // namespace

std::optional<TaskRecord> readDecodedTextTask(std::string_view message) {
  const std::size_t urlAt = message.find(textTaskTag::url);
  const std::size_t firstLineEnd = message.find(textTaskLineEnd);
  // The url line comes first; a "url: " after the first line end would give a value that
  // ends before it begins.
  if (urlAt == std::string_view::npos || firstLineEnd == std::string_view::npos ||
      urlAt > firstLineEnd) {
    return std::nullopt;
  }

  const std::size_t urlValueAt = urlAt + textTaskTag::url.size();
  const std::u16string url = decodeUrlValue(message.substr(urlValueAt, firstLineEnd - urlValueAt));
  if (url.empty()) return std::nullopt;
  TaskRecord record;
  setUrl(record, url);

  // The other tags are found by a plain search from the first line end on; the first
  // occurrence counts wherever it stands, and one without a line end after it is ignored.
  for (const OptionalTag& optional : optionalTags) {
    const std::size_t tagAt = message.find(optional.tag, firstLineEnd);
    if (tagAt == std::string_view::npos) continue;
    const std::size_t valueAt = tagAt + optional.tag.size();
    const std::size_t valueEnd = message.find(textTaskLineEnd, valueAt);
    if (valueEnd == std::string_view::npos) continue;
    setText(record.*optional.field, utf8ToUtf16CutAtNul(message.substr(valueAt, valueEnd - valueAt)));
  }
  setText(record.statClick, textTaskLabel);
  return record;
}

std::optional<TaskRecord> readTextTaskMessage(std::u16string_view carrier) {
  const std::string base64 = utf16ToUtf8CutAtNul(carrier.substr(0, carrierUnitsRead));

  // The last byte is never written, so a zero byte always ends the message. The decoder's
  // result is not needed: a message broken part-way is used up to its last complete group.
  std::array<std::uint8_t, textTaskBufferSize> buffer{};
  base64Decode(base64, std::span<std::uint8_t>(buffer.data(), maxDecodedTextTaskSize));

  const std::string_view written(reinterpret_cast<const char*>(buffer.data()),
                                 maxDecodedTextTaskSize);
  return readDecodedTextTask(written.substr(0, written.find('\0')));
}

HandOffTasks textTaskHandOff(std::u16string_view text) {
  HandOffTasks tasks;
  if (text.empty()) return tasks;
  if (std::optional<TaskRecord> task = readTextTaskMessage(text)) tasks.push_back(std::move(*task));
  return tasks;
}

}  // namespace velmora
