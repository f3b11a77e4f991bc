#include "tools/agent/hand_off.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <utility>

#include "intake/text_task.h"
#include "platform/container_limit.h"
#include "platform/text.h"
#include "protocol/task_list_file_name.h"
#include "protocol/task_list_format.h"
#include "protocol/task_list_writer.h"
#include "protocol/text_task_format.h"
#include "protocol/text_task_writer.h"
#include "tasklist/task_list_reader.h"
#include "tasks/task_record.h"
#include "tasks/text_conversions.h"

namespace velmora::agent {

namespace {

constexpr std::size_t maxListTextUnits = maxTaskListTextBytes / 2;

// One item's texts, in UTF-16, as the script must get them.
struct TaskTexts {
  std::u16string url;
  std::u16string referrer;
  std::u16string cookie;
  std::u16string fileName;
  std::u16string browser;
};

// A text of an item: its name in refusals, and the record field the window's readers give it
// back in.
struct Field {
  const char* name;
  std::u16string TaskTexts::*text;
  SharedText TaskRecord::*delivered;
};

constexpr Field url{"url", &TaskTexts::url, &TaskRecord::url};
constexpr Field referrer{"referrer", &TaskTexts::referrer, &TaskRecord::referer};
constexpr Field cookie{"cookie", &TaskTexts::cookie, &TaskRecord::cookie};
constexpr Field fileName{"fileName", &TaskTexts::fileName, &TaskRecord::fileName};
constexpr Field browserField{"browser", &TaskTexts::browser, &TaskRecord::browser};

bool isFileName(const Field& field) { return field.text == fileName.text; }

std::string describeUnit(char16_t unit) {
  switch (unit) {
    case u'\r': return "CR";
    case u'\n': return "LF";
    default: break;
  }
  if (unit >= 0x20 && unit < 0x7F) return std::string("\"") + static_cast<char>(unit) + "\"";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "U+";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
  return out;
}

std::string describeField(std::size_t item, std::size_t items, const char* name) {
  if (items == 1) return name;
  return "items[" + std::to_string(item) + "]." + name;
}

// Why a NUL cannot go, whatever the message: a delivered text ends at its first one.
std::optional<std::string> nulRefusal(const TaskTexts& texts, std::size_t item, std::size_t items) {
  for (const Field& field : {url, referrer, cookie, fileName, browserField}) {
    if ((texts.*field.text).find(u'\0') != std::u16string::npos) {
      return describeField(item, items, field.name) + " holds a NUL, which ends a delivered text";
    }
  }
  return std::nullopt;
}

// The task list: a route, and its round trip.

struct ListEntry {
  std::string_view key;
  const Field& field;
};

const ListEntry listEntries[] = {
    {taskListKey::url, url},
    {taskListKey::referUrl, referrer},
    {taskListKey::cookie, cookie},
    {taskListKey::fileName, fileName},
    {taskListKey::browser, browserField},
};

// Texts carry over from task to task in a list until given again, so a task gives only
// those that differ from the task before (the first, those that are not empty). `refusal`
// says why when a text does not fit in a list; `problem` is set when no list can be written.
std::optional<HandOff> writeList(const std::vector<TaskTexts>& tasks, std::string& refusal,
                                 Problem& problem) {
  TaskListWriter writer(TaskListVariant::utf16);
  const TaskTexts none;
  const TaskTexts* before = &none;
  std::u16string escaped;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TaskTexts& task = tasks[i];
    bool written = writer.beginTask();
    for (const ListEntry& entry : listEntries) {
      const std::u16string& text = task.*entry.field.text;
      if (!written || text == before->*entry.field.text) continue;
      std::u16string_view value = text;
      if (isFileName(entry.field)) {
        escaped = taskListFileNameValue(text);
        value = escaped;
      }
      if (value.size() > maxListTextUnits) {
        refusal = describeField(i, tasks.size(), entry.field.name) + " needs " +
                  std::to_string(value.size()) + " UTF-16 units in a task list, which holds " +
                  std::to_string(maxListTextUnits);
        return std::nullopt;
      }
      written = writer.text(entry.key, value);
    }
    // The texts fit, so only the list's memory can fail.
    if (!written) {
      problem = {answerError::tooLarge, "the task list cannot be written: " + writer.error()};
      return std::nullopt;
    }
    if (writer.size() > platform::maxContainerSize) {
      problem = {answerError::tooLarge, "the task list would be over " +
                                            std::to_string(platform::maxContainerSize) + " bytes"};
      return std::nullopt;
    }
    before = &task;
  }
  return HandOff{HandOffVia::taskList, std::move(writer).takeBytes()};
}

// What a list did to a text, in words, judged by what came back.
std::string listChange(const Field& field, std::u16string_view sent, std::u16string_view back) {
  if (!sent.empty() && (trimmedByTaskList(sent.front()) || trimmedByTaskList(sent.back()))) {
    return " begins or ends with white space, which a task list trims";
  }
  const auto lost = std::mismatch(sent.begin(), sent.end(), back.begin(), back.end()).first;
  if (isFileName(field) && lost != sent.end()) {
    return " holds " + describeUnit(*lost) + ", which a task list drops from a file name";
  }
  return " does not come back from a task list as sent";
}

// The list read back by the window's own reader: nothing when every text of every item
// comes back as it was sent, otherwise why not.
std::optional<std::string> listRoundTrip(const std::vector<std::uint8_t>& list,
                                         const std::vector<TaskTexts>& tasks) {
  HandOffTasks back;
  const std::int32_t read = readTaskList(TaskListVariant::utf16, list.data(), list.size(), back);
  if (read != static_cast<std::int32_t>(tasks.size()) || back.size() != tasks.size()) {
    return "the task list does not read back whole";
  }
  std::size_t i = 0;
  for (const TaskRecord& record : back) {
    const TaskTexts& task = tasks[i];
    for (const ListEntry& entry : listEntries) {
      const std::u16string& sent = task.*entry.field.text;
      const SharedText& came = record.*entry.field.delivered;
      if (came == sent) continue;
      return describeField(i, tasks.size(), entry.field.name) +
             listChange(entry.field, sent, came.view());
    }
    ++i;
  }
  return std::nullopt;
}

// The text task message: a route for one item, and its round trip.

struct TextLine {
  std::string_view tag;
  const Field& field;
  std::string_view value;  // as written, UTF-8
};

std::string keptSchemes() {
  std::string out;
  const std::size_t count = std::size(textTaskKeptSchemes);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += i + 1 == count ? " or " : ", ";
    out += platform::utf16ToUtf8(textTaskKeptSchemes[i]);
  }
  return out;
}

// What the message did to the url, in words, judged by what came back.
std::string urlChange(std::u16string_view sent, std::u16string_view back) {
  if (!startsWithKeptScheme(sent)) {
    return "a text task message puts \"" + platform::utf16ToUtf8(textTaskUrlPrefix) +
           "\" in front of a url that does not begin with " + keptSchemes();
  }
  if (back.size() < sent.size() && sent.starts_with(back) &&
      sent.substr(back.size()).find_first_not_of(u"\r\n") == std::u16string_view::npos) {
    return "a text task message drops CR and LF at the end of a url";
  }
  std::u16string reread(sent);
  repairMisdecodedUtf8(reread);
  if (reread == back) return "a text task message re-reads a url of characters below U+0100 as UTF-8";
  return "a text task message does not give the url back as sent";
}

// What the message did to another value, in words: the line ended early, or the window
// found the value's tag inside another one first.
std::string valueChange(const TextLine& line, std::span<const TextLine> lines) {
  const std::string name = line.field.name;
  if (line.value.find(textTaskLineEnd) != std::string_view::npos) {
    return name + " holds CR LF, which ends a value of a text task message";
  }
  for (const TextLine& other : lines.subspan(1)) {
    if (&other != &line && other.value.find(line.tag) != std::string_view::npos) {
      return std::string(other.field.name) + " holds \"" + std::string(line.tag) +
             "\", a tag of a text task message";
    }
  }
  return name + " does not come back from a text task message as sent";
}

std::optional<HandOff> writeTextTask(const DownloadItem& item, const TaskTexts& texts,
                                     std::string_view browser, std::string& refusal) {
  // In the order of the message's lines.
  const TextLine lines[] = {
      {textTaskTag::url, url, item.url},
      {textTaskTag::cookie, cookie, item.cookie},
      {textTaskTag::referer, referrer, item.referrer},
      {textTaskTag::attachment, fileName, item.fileName},
      {textTaskTag::processName, browserField, browser},
  };
  const std::string message = textTaskMessage(
      {item.url, item.cookie, item.referrer, item.fileName, browser});
  if (message.size() > maxTextTaskMessageBytes) {
    refusal = "a text task message holds " + std::to_string(maxTextTaskMessageBytes) +
              " bytes, and this one needs " + std::to_string(message.size());
    return std::nullopt;
  }
  // Read back as the window reads the carrier.
  const std::u16string carrier = textTaskCarrier(message);
  const std::optional<TaskRecord> back = readTextTaskMessage(carrier);
  if (!back) {
    refusal = "a text task message gives no task for this url";
    return std::nullopt;
  }
  for (const TextLine& line : lines) {
    const std::u16string& sent = texts.*line.field.text;
    const SharedText& came = (*back).*line.field.delivered;
    if (came == sent) continue;
    refusal = &line == &lines[0] ? urlChange(sent, came.view()) : valueChange(line, lines);
    return std::nullopt;
  }
  return HandOff{HandOffVia::textTask, carrierBytes(carrier)};
}

}  // namespace

HandOffPlan planHandOff(const std::vector<DownloadItem>& items, std::string_view browser) {
  HandOffPlan plan;
  std::vector<TaskTexts> tasks;
  tasks.reserve(items.size());
  const std::u16string browserText = platform::utf8ToUtf16(browser);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DownloadItem& item = items[i];
    TaskTexts texts{platform::utf8ToUtf16(item.url), platform::utf8ToUtf16(item.referrer),
                    platform::utf8ToUtf16(item.cookie), platform::utf8ToUtf16(item.fileName),
                    browserText};
    if (std::optional<std::string> nul = nulRefusal(texts, i, items.size())) {
      plan.problem = {answerError::badRequest, *nul};
      return plan;
    }
    tasks.push_back(std::move(texts));
  }

  std::string listProblem;
  if (std::optional<HandOff> list = writeList(tasks, listProblem, plan.problem)) {
    std::optional<std::string> changed = listRoundTrip(list->bytes, tasks);
    if (!changed) {
      plan.handOff = std::move(list);
      return plan;
    }
    listProblem = std::move(*changed);
  } else if (listProblem.empty()) {
    return plan;  // no list could be written at all
  }
  if (items.size() > 1) {
    plan.problem = {answerError::badRequest, listProblem + " (several items go in a task list only)"};
    return plan;
  }
  std::string textProblem;
  plan.handOff = writeTextTask(items[0], tasks[0], browser, textProblem);
  if (!plan.handOff) plan.problem = {answerError::badRequest, listProblem + ", and " + textProblem};
  return plan;
}

}  // namespace velmora::agent
