#include "tools/agent/hand_off.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "platform/container_limit.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "protocol/task_list_format.h"
#include "protocol/task_list_writer.h"
#include "protocol/text_task_format.h"
#include "tools/encoders.h"

namespace velmora::agent {

namespace {

constexpr std::size_t maxListTextUnits = maxTaskListTextBytes / 2;

// One task's texts, in UTF-16, as the window will hold them.
struct TaskTexts {
  std::u16string url;
  std::u16string referrer;
  std::u16string cookie;
  std::u16string fileName;
  std::u16string browser;
};

struct NamedText {
  const char* name;
  std::u16string TaskTexts::*text;
};

constexpr NamedText namedTexts[] = {
    {"url", &TaskTexts::url},         {"referrer", &TaskTexts::referrer},
    {"cookie", &TaskTexts::cookie},   {"fileName", &TaskTexts::fileName},
    {"browser", &TaskTexts::browser},
};

// What the list reader drops from a file name (a backslash it keeps when "*" follows).
constexpr std::u16string_view droppedFromFileName = u"\r\n?\"*/:<>|";

std::string describeUnit(char16_t unit) {
  switch (unit) {
    case u'\r': return "CR";
    case u'\n': return "LF";
    default: return std::string("\"") + static_cast<char>(unit) + "\"";
  }
}

std::string describeField(std::size_t item, std::size_t items, const char* name) {
  if (items == 1) return name;
  return "items[" + std::to_string(item) + "]." + name;
}

// Why a NUL cannot go, whatever the message.
std::optional<std::string> nulRefusal(const TaskTexts& texts, std::size_t item, std::size_t items) {
  for (const NamedText& named : namedTexts) {
    if ((texts.*named.text).find(u'\0') != std::u16string::npos) {
      return describeField(item, items, named.name) + " holds a NUL, which ends a delivered text";
    }
  }
  return std::nullopt;
}

std::optional<std::string> listRefusal(const TaskTexts& texts, std::size_t item, std::size_t items) {
  for (const NamedText& named : namedTexts) {
    const std::u16string& text = texts.*named.text;
    const auto field = [&] { return describeField(item, items, named.name); };
    if (!text.empty() && (trimmedByTaskList(text.front()) || trimmedByTaskList(text.back()))) {
      return field() + " begins or ends with white space, which a task list trims";
    }
    std::size_t units = text.size();
    if (named.text == &TaskTexts::fileName) {
      const std::size_t at = text.find_first_of(droppedFromFileName);
      if (at != std::u16string::npos) {
        return field() + " holds " + describeUnit(text[at]) +
               ", which a task list drops from a file name";
      }
      units += static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\\'));
    }
    if (units > maxListTextUnits) {
      return field() + " needs " + std::to_string(units) +
             " UTF-16 units in a task list, which holds " + std::to_string(maxListTextUnits);
    }
  }
  return std::nullopt;
}

// In the list a backslash is "\*": the reader keeps a backslash only in front of "*", and
// drops the "*".
std::u16string listFileName(const std::u16string& fileName) {
  std::u16string out;
  out.reserve(fileName.size());
  for (const char16_t unit : fileName) {
    out.push_back(unit);
    if (unit == u'\\') out.push_back(u'*');
  }
  return out;
}

// Texts carry over from task to task in a list until given again, so a task gives only
// those that differ from the task before (the first, those that are not empty).
std::optional<HandOff> writeList(const std::vector<TaskTexts>& tasks, Problem& problem) {
  TaskListWriter writer(TaskListVariant::utf16);
  const TaskTexts* previous = nullptr;
  const TaskTexts none;
  for (const TaskTexts& task : tasks) {
    const TaskTexts& before = previous ? *previous : none;
    const auto entry = [&](std::string_view key, const std::u16string& value,
                           const std::u16string& was) {
      return value == was || writer.text(key, value);
    };
    const bool written =
        writer.beginTask() && entry(taskListKey::url, task.url, before.url) &&
        entry(taskListKey::referUrl, task.referrer, before.referrer) &&
        entry(taskListKey::cookie, task.cookie, before.cookie) &&
        (task.fileName == before.fileName ||
         writer.text(taskListKey::fileName, listFileName(task.fileName))) &&
        entry(taskListKey::browser, task.browser, before.browser);
    // The texts fit (listRefusal saw to that), so only the list's memory can fail.
    if (!written) {
      problem = {answerError::tooLarge, "the task list cannot be written: " + writer.error()};
      return std::nullopt;
    }
    if (writer.size() > platform::maxContainerSize) {
      problem = {answerError::tooLarge, "the task list would be over " +
                                            std::to_string(platform::maxContainerSize) + " bytes"};
      return std::nullopt;
    }
    previous = &task;
  }
  return HandOff{HandOffVia::taskList, writer.bytes()};
}

// The window re-reads a url whose every character lies below U+0100 as UTF-8 widened one
// byte per unit, when its bytes have that shape: such a url is not sent this way.
bool mayBeRereadAsUtf8(std::u16string_view url) {
  bool latin1 = false;
  for (const char16_t unit : url) {
    if (unit >= 0x100) return false;
    if (unit >= 0x80) latin1 = true;
  }
  return latin1;
}

// The url value is percent-decoded: a "%" goes as "%25", and CR and LF, which would end
// the line, as "%0D" and "%0A".
std::string escapedUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

struct TaggedValue {
  std::string_view tag;
  const char* name;
  std::string_view value;
};

std::optional<HandOff> writeTextTask(const DownloadItem& item, const TaskTexts& texts,
                                     std::string_view browser, std::string& refusal) {
  if (!startsWithKeptScheme(texts.url)) {
    refusal = "a text task message puts \"http://\" in front of a url that does not begin with "
              "http://, https:// or ftp://";
    return std::nullopt;
  }
  if (mayBeRereadAsUtf8(texts.url)) {
    refusal = "a text task message re-reads a url of characters below U+0100 as UTF-8";
    return std::nullopt;
  }
  // The window strips CR and LF from the end of a decoded url.
  if (!texts.url.empty() && (texts.url.back() == u'\r' || texts.url.back() == u'\n')) {
    refusal = "a text task message drops CR and LF at the end of a url";
    return std::nullopt;
  }
  // The window finds each tag by a plain search from the end of the url line on, and the
  // first occurrence wins: a value must not hold the tag of any other line, unless that
  // line comes before it in the message (an empty line is left out, so does not).
  const TaggedValue lines[] = {
      {textTaskTag::cookie, "cookie", item.cookie},
      {textTaskTag::referer, "referrer", item.referrer},
      {textTaskTag::attachment, "fileName", item.fileName},
      {textTaskTag::processName, "browser", browser},
  };
  std::string message;
  message.append(textTaskTag::url).append(escapedUrl(item.url)).append("\r\n");
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    const TaggedValue& line = lines[i];
    if (line.value.empty()) continue;
    if (line.value.find("\r\n") != std::string_view::npos) {
      refusal = std::string(line.name) + " holds CR LF, which ends a value of a text task message";
      return std::nullopt;
    }
    for (std::size_t other = 0; other < std::size(lines); ++other) {
      if (other == i || (other < i && !lines[other].value.empty())) continue;
      if (line.value.find(lines[other].tag) != std::string_view::npos) {
        refusal = std::string(line.name) + " holds \"" + std::string(lines[other].tag) +
                  "\", a tag of a text task message";
        return std::nullopt;
      }
    }
    message.append(line.tag).append(line.value).append("\r\n");
  }
  if (message.size() > maxTextTaskMessageBytes) {
    refusal = "a text task message holds " + std::to_string(maxTextTaskMessageBytes) +
              " bytes, and this one needs " + std::to_string(message.size());
    return std::nullopt;
  }
  const std::string carrier = sender::base64Encode(
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  HandOff handOff{HandOffVia::textTask, {}};
  std::u16string units(carrier.begin(), carrier.end());
  units.push_back(u'\0');
  handOff.bytes.reserve(units.size() * 2);
  platform::appendUtf16Le(handOff.bytes, units);
  return handOff;
}

}  // namespace

HandOffPlan planHandOff(const std::vector<DownloadItem>& items, std::string_view browser) {
  HandOffPlan plan;
  std::vector<TaskTexts> tasks;
  tasks.reserve(items.size());
  const std::u16string browserText = platform::utf8ToUtf16(browser);
  std::optional<std::string> listProblem;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DownloadItem& item = items[i];
    TaskTexts texts{platform::utf8ToUtf16(item.url), platform::utf8ToUtf16(item.referrer),
                    platform::utf8ToUtf16(item.cookie), platform::utf8ToUtf16(item.fileName),
                    browserText};
    if (std::optional<std::string> nul = nulRefusal(texts, i, items.size())) {
      plan.problem = {answerError::badRequest, *nul};
      return plan;
    }
    if (!listProblem) listProblem = listRefusal(texts, i, items.size());
    tasks.push_back(std::move(texts));
  }
  if (!listProblem) {
    plan.handOff = writeList(tasks, plan.problem);
    return plan;
  }
  if (items.size() > 1) {
    plan.problem = {answerError::badRequest, *listProblem + " (several items go in a task list only)"};
    return plan;
  }
  std::string textProblem;
  plan.handOff = writeTextTask(items[0], tasks[0], browser, textProblem);
  if (!plan.handOff) plan.problem = {answerError::badRequest, *listProblem + ", and " + textProblem};
  return plan;
}

}  // namespace velmora::agent
