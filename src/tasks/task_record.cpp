#include "tasks/task_record.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "tasks/text_conversions.h"

namespace velmora {

SharedSocket::~SharedSocket() {
  if (handle != platform::invalidSocket) platform::closeSocket(handle);
}

std::u16string_view withoutLineEnds(std::u16string_view text) {
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.remove_suffix(1);
  return text;
}

void setUrl(TaskRecord& record, std::u16string_view text) {
  record.url = withoutLineEnds(cutAtNul(text));
}

void setText(SharedText& field, std::u16string_view text) { field = cutAtNul(text); }

bool sameRecord(const TaskRecord& a, const TaskRecord& b) noexcept {
  const bool sameTexts = std::all_of(
      std::begin(taskTextFields), std::end(taskTextFields),
      [&](SharedText TaskRecord::*field) { return (a.*field).identity() == (b.*field).identity(); });
  return a.socket == b.socket && a.recvData == b.recvData && sameTexts &&
         a.specialType == b.specialType;
}

std::size_t heldBytes(const HandOffTasks& tasks) noexcept {
  std::size_t bytes = sizeof(HandOffTasks) + tasks.runs().capacity() * sizeof(HandOffTasks::Run) +
                      tasks.blockBytes();
  const TaskRecord* previous = nullptr;
  for (const HandOffTasks::Run& run : tasks.runs()) {
    const TaskRecord& record = run.record;
    for (SharedText TaskRecord::*field : taskTextFields) {
      if (previous == nullptr || (record.*field).identity() != (previous->*field).identity()) {
        bytes += (record.*field).heldBytes();
      }
    }
    if (record.recvData && (previous == nullptr || record.recvData != previous->recvData)) {
      bytes += sizeof(ReceivedBytes) + record.recvData->capacity();
    }
    previous = &record;
  }
  return bytes;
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
