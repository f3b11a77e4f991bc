#include "protocol/task_list_writer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "platform/little_endian.h"
#include "platform/text.h"

namespace velmora {

namespace {

// Every size word of a list and of its containers is 32 bits wide.
constexpr std::size_t maxListBytes = std::numeric_limits<std::uint32_t>::max();

std::string quoted(std::string_view key) {
  std::string out = "\"";
  out.append(key);
  out.push_back('"');
  return out;
}

// A key given as UTF-16, for messages.
std::string describe(std::u16string_view key) {
  std::string out;
  for (const char16_t unit : key) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return out;
}

}  // namespace

TaskListWriter::TaskListWriter(TaskListVariant variant) : variant_(variant) {
  bytes_.assign(taskListHeaderSize, 0);
}

void TaskListWriter::setHeaderWords(std::uint32_t word0, std::uint32_t word1,
                                    std::uint32_t word2, std::uint32_t word3) {
  storeWord(0, word0);
  storeWord(4, word1);
  storeWord(8, word2);
  storeWord(12, word3);
}

void TaskListWriter::setSkipOriginTest(std::int32_t value) {
  storeWord(16, static_cast<std::uint32_t>(value));
}

void TaskListWriter::setTaskCount(std::int32_t count) {
  taskCountFixed_ = true;
  storeWord(20, static_cast<std::uint32_t>(count));
}

bool TaskListWriter::beginTask() {
  if (!reserve(4, "a task")) return false;
  inTask_ = true;
  entries_ = 0;
  entryCountFixed_ = false;
  entryCountOffset_ = bytes_.size();
  appendWord(0);
  ++tasks_;
  if (!taskCountFixed_) storeWord(20, static_cast<std::uint32_t>(tasks_));
  return true;
}

bool TaskListWriter::setEntryCount(std::int32_t count) {
  if (!needTask("an entry count")) return false;
  entryCountFixed_ = true;
  storeWord(entryCountOffset_, static_cast<std::uint32_t>(count));
  return true;
}

template <typename KeyText, typename ValueText>
bool TaskListWriter::textEntry(const std::string& name, KeyText key, ValueText value) {
  if (!needTask(name)) return false;
  std::vector<std::uint8_t> keyField;
  std::vector<std::uint8_t> valueField;
  if (!encodeText("the key " + name, key, keyField)) return false;
  if (!encodeText("the value of " + name, value, valueField)) return false;
  return appendEntry(name, keyField, valueField);
}

bool TaskListWriter::text(std::string_view key, std::string_view value) {
  return textEntry(quoted(key), key, value);
}

bool TaskListWriter::text(std::string_view key, std::u16string_view value) {
  return textEntry(quoted(key), key, value);
}

bool TaskListWriter::text(std::u16string_view key, std::u16string_view value) {
  return textEntry(quoted(describe(key)), key, value);
}

bool TaskListWriter::protocolInfo(std::span<const std::uint8_t> record) {
  if (record.size() != protocolInfoBytes) {
    return refuse("\"PROTOCOLINFO\": the protocol record is " + std::to_string(record.size()) +
                  " bytes; it must be exactly " + std::to_string(protocolInfoBytes));
  }
  if (!rawEntry(taskListKey::protocolInfo)) return false;
  if (!reserve(4 + record.size(), "\"PROTOCOLINFO\"")) return false;
  appendWord(protocolInfoBytes);
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  return true;
}

bool TaskListWriter::receivedData(std::span<const std::uint8_t> data) {
  if (data.size() > maxReceivedDataBytes) {
    return refuse("\"RECVDATA\": the received data is " + std::to_string(data.size()) +
                  " bytes; a list carries at most " + std::to_string(maxReceivedDataBytes));
  }
  if (!needTask("\"RECVDATA\"")) return false;
  // Key and value are checked together so that a refusal leaves no half entry behind.
  if (!reserve(8 + taskListKey::recvData.size() * 2 + data.size(), "\"RECVDATA\"")) return false;
  if (!rawEntry(taskListKey::recvData)) return false;
  appendWord(static_cast<std::uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return true;
}

bool TaskListWriter::taskOption(std::int32_t options) {
  if (!needTask("\"TASKOPTION\"")) return false;
  if (!reserve(8 + taskListKey::taskOption.size() * 2 + 4, "\"TASKOPTION\"")) return false;
  if (!rawEntry(taskListKey::taskOption)) return false;
  appendWord(static_cast<std::uint32_t>(options));
  return true;
}

bool TaskListWriter::rawEntry(std::string_view key) {
  if (!needTask(quoted(key))) return false;
  std::vector<std::uint8_t> keyField;
  if (!encodeText("the key " + quoted(key), key, keyField)) return false;
  if (!reserve(4 + keyField.size(), quoted(key))) return false;
  appendTextField(keyField);
  addEntry();
  return true;
}

bool TaskListWriter::countEntry() {
  if (!needTask("an entry")) return false;
  addEntry();
  return true;
}

bool TaskListWriter::rawWord(std::uint32_t word) {
  if (!reserve(4, "a raw word")) return false;
  appendWord(word);
  return true;
}

bool TaskListWriter::rawBytes(std::span<const std::uint8_t> data) {
  if (!reserve(data.size(), "raw bytes")) return false;
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return true;
}

bool TaskListWriter::refuse(std::string message) {
  error_ = std::move(message);
  return false;
}

bool TaskListWriter::needTask(std::string_view what) {
  if (inTask_) return true;
  return refuse(std::string(what) + ": no task has been begun (call beginTask first)");
}

bool TaskListWriter::reserve(std::size_t more, std::string_view what) {
  if (more > maxListBytes - bytes_.size()) {
    return refuse(std::string(what) + ": the list would grow beyond 4 GiB");
  }
  // Grown geometrically, so that writing a long list stays linear.
  const std::size_t needed = bytes_.size() + more;
  try {
    if (needed > bytes_.capacity()) {
      bytes_.reserve(std::max(needed, std::min(maxListBytes, 2 * bytes_.capacity())));
    }
  } catch (const std::bad_alloc&) {
    return refuse(std::string(what) + ": out of memory");
  }
  return true;
}

bool TaskListWriter::encodeText(std::string_view what, std::string_view text,
                                std::vector<std::uint8_t>& out) {
  if (variant_ == TaskListVariant::ansi) {
    if (text.size() > maxTaskListTextBytes) {
      return refuse(std::string(what) + " is " + std::to_string(text.size()) +
                    " bytes; a task-list text holds at most " +
                    std::to_string(maxTaskListTextBytes));
    }
    out.assign(text.begin(), text.end());
    return true;
  }
  const std::u16string units = platform::utf8ToUtf16(text);
  // The conversion replaces what is not UTF-8; only a text that comes back unchanged was.
  if (platform::utf16ToUtf8(units) != text) {
    return refuse(std::string(what) + " is not valid UTF-8");
  }
  return encodeText(what, std::u16string_view(units), out);
}

bool TaskListWriter::encodeText(std::string_view what, std::u16string_view text,
                                std::vector<std::uint8_t>& out) {
  const std::size_t byteCount =
      variant_ == TaskListVariant::utf16 ? text.size() * 2 : text.size();
  if (byteCount > maxTaskListTextBytes) {
    return refuse(std::string(what) + " is " + std::to_string(byteCount) +
                  " bytes; a task-list text holds at most " +
                  std::to_string(maxTaskListTextBytes));
  }
  out.clear();
  out.reserve(byteCount);
  for (const char16_t unit : text) {
    if (variant_ == TaskListVariant::utf16) {
      platform::appendUtf16Le(out, std::u16string_view(&unit, 1));
    } else if (unit < 0x80) {
      out.push_back(static_cast<std::uint8_t>(unit));
    } else {
      return refuse(std::string(what) +
                    " holds a character beyond ASCII; give ANSI texts as code-page bytes");
    }
  }
  return true;
}

bool TaskListWriter::appendEntry(std::string_view what, const std::vector<std::uint8_t>& key,
                                 const std::vector<std::uint8_t>& value) {
  if (!reserve(8 + key.size() + value.size(), what)) return false;
  appendTextField(key);
  appendTextField(value);
  addEntry();
  return true;
}

void TaskListWriter::appendTextField(const std::vector<std::uint8_t>& field) {
  appendWord(static_cast<std::uint32_t>(field.size()));
  bytes_.insert(bytes_.end(), field.begin(), field.end());
}

void TaskListWriter::appendWord(std::uint32_t word) { platform::appendLe32(bytes_, word); }

void TaskListWriter::storeWord(std::size_t offset, std::uint32_t word) {
  platform::storeLe32(bytes_.data() + offset, word);
}

void TaskListWriter::addEntry() {
  ++entries_;
  if (!entryCountFixed_) storeWord(entryCountOffset_, static_cast<std::uint32_t>(entries_));
}

}  // namespace velmora
