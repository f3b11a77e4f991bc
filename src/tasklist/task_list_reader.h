// Turns a task list that lies in memory into task records. The bytes come from another
// process and are read as hostile: nothing outside [blob, blob + blobSize) is touched,
// every count is checked against what is left before anything is copied or allocated, and
// a malformed entry ends the read with the tasks completed before it kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/task_list_format.h"
#include "tasks/task_record.h"

namespace velmora {

// The header's words that a caller may ask for. Reading needs none of them but
// skipOriginTest, which decides specialType.
struct TaskListHeader {
  std::uint32_t words[4] = {};  // opaque to the reader
  std::int32_t skipOriginTest = 0;  // 0 or 1
};

// Window thread. Reads a list of the given variant and appends each completed task to
// `queue`, after what it already holds. Returns taskCount when every task was read
// (taskCount itself, and nothing appended, when it is 0 or less), and 0 when the blob is
// shorter than the header or larger than 32 bits can count, or a malformed entry stopped
// the read. A list that claims more than maxTaskListTasks tasks is read as far as that and
// is malformed there. `header`, when given, receives the header once it has been read; a
// blob too short for one leaves it untouched. Never throws.
// A task starts from the texts of the task before it (a key it does not give keeps the
// earlier task's value): senders write a list's shared cookie, referrer and browser once.
// With `block`, whose bytes the blob is, the UTF-16 texts that are stored whole in the blob
// point into it instead of being copied (and hold it); the caller counts the block with the
// tasks when it holds texts (TextBlock::holdsTexts).
std::int32_t readTaskList(TaskListVariant variant, const std::uint8_t* blob,
                          std::size_t blobSize, HandOffTasks& queue,
                          TaskListHeader* header = nullptr, TextBlock* block = nullptr);

}  // namespace velmora
