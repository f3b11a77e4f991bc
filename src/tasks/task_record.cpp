#include "tasks/task_record.h"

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

TaskRecord makeLinkRecord(std::u16string_view url, std::u16string_view statClick,
                          std::u16string_view browser) {
  TaskRecord record;
  setUrl(record, url);
  setText(record.statClick, statClick);
  setText(record.browser, browser);
  return record;
}

}  // namespace velmora
