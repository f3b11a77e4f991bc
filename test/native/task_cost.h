// What a queue of records costs in memory, as the cost bounds of the readers count it.
#pragma once

#include <cstddef>
#include <unordered_set>

#include "tasks/task_record.h"

namespace velmora::testing {

// The bytes of the records' texts and received data, each stored text and block counted
// once however many records share it.
inline std::size_t storedBytes(const HandOffTasks& tasks) {
  std::unordered_set<const void*> seen;
  std::size_t bytes = 0;
  for (const TaskRecord& task : tasks) {
    for (SharedText TaskRecord::*field : taskTextFields) {
      const SharedText& text = task.*field;
      if (seen.insert(text.identity()).second) bytes += text.size() * sizeof(char16_t);
    }
    if (task.recvData && seen.insert(task.recvData.get()).second) bytes += task.recvData->size();
  }
  return bytes;
}

}  // namespace velmora::testing
