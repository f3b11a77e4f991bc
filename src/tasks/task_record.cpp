#include "tasks/task_record.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "tasks/text_conversions.h"

namespace velmora {

SharedSocket::~SharedSocket() {
  if (handle != platform::invalidSocket) platform::closeSocket(handle);
}

void setUrl(TaskRecord& record, std::u16string_view text) {
  std::u16string_view value = cutAtNul(text);
  while (!value.empty() && (value.back() == u'\r' || value.back() == u'\n')) value.remove_suffix(1);
  record.url = value;
}

void setText(SharedText& field, std::u16string_view text) { field = cutAtNul(text); }

bool sameRecord(const TaskRecord& a, const TaskRecord& b) noexcept {
  const auto sameTexts = [&](auto... fields) {
    return (((a.*fields).identity() == (b.*fields).identity()) && ...);
  };
  return a.socket == b.socket && a.recvData == b.recvData &&
         sameTexts(&TaskRecord::url, &TaskRecord::referer, &TaskRecord::charset,
                   &TaskRecord::comments, &TaskRecord::statUrl, &TaskRecord::cookie,
                   &TaskRecord::statClick, &TaskRecord::browser, &TaskRecord::fileName,
                   &TaskRecord::cid, &TaskRecord::path) &&
         a.fileNameOption == b.fileNameOption && a.onlyFromOrigin == b.onlyFromOrigin &&
         a.originThreadCount == b.originThreadCount && a.velmoraExist == b.velmoraExist &&
         a.tickCount == b.tickCount && a.specialType == b.specialType;
}

HandOffTasks::HandOffTasks(std::initializer_list<TaskRecord> records) {
  runs_.reserve(records.size());
  for (const TaskRecord& record : records) push_back(record);
}

void HandOffTasks::append(TaskRecord&& record) {
  const std::size_t count = size();
  if (count == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("HandOffTasks");
  runs_.push_back(Run{std::move(record), static_cast<std::uint32_t>(count + 1)});
}

void HandOffTasks::repeatLast() {
  if (runs_.back().end == std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("HandOffTasks");
  }
  ++runs_.back().end;
}

TaskRecord makeLinkRecord(std::u16string_view url, std::u16string_view statClick,
                          std::u16string_view browser) {
  TaskRecord record;
  setUrl(record, url);
  setText(record.statClick, statClick);
  setText(record.browser, browser);
  return record;
}

}  // namespace velmora
