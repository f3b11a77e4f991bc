#include "protocol/task_list_file_name.h"

#include <algorithm>

namespace velmora {

std::u16string taskListFileNameValue(std::u16string_view name) {
  std::u16string value;
  value.reserve(name.size() + static_cast<std::size_t>(std::count(name.begin(), name.end(), u'\\')));
  for (const char16_t unit : name) {
    value.push_back(unit);
    if (unit == u'\\') value.push_back(taskListBackslashKeeper);
  }
  return value;
}

}  // namespace velmora
