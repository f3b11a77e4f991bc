// Turns a task list that lies in memory into task records. The bytes come from another
// process and are read as hostile: nothing outside [blob, blob + blobSize) is touched,
// every count is checked against what is left before anything is copied or allocated, and
// a malformed entry ends the read with the tasks completed before it kept.
#pragma once

#include <cstdint>

#include "tasks/task_record.h"

namespace velmora {

// Window thread. Reads the UTF-16 (W) or ANSI (A) variant and appends each completed task
// to `queue`, after what it already holds. Once the 24-byte header has been read, the five
// outputs hold skipOriginTest (as 0 or 1) and the four header words; a shorter blob leaves
// them untouched. Returns taskCount when every task was read (taskCount itself, and
// nothing appended, when it is 0 or less), and 0 when the blob is shorter than the header
// or a malformed entry stopped the read. A list that claims more than maxTaskListTasks
// tasks is read as far as that and is malformed there. Never throws.
// A task starts from the texts of the task before it (a key it does not give keeps the
// earlier task's value): senders write a list's shared cookie, referrer and browser once.
std::int32_t readTaskListW(const std::uint8_t* blob, std::uint32_t blobSize,
                           std::int32_t& skipOriginTest, std::uint32_t& headerWord0,
                           std::uint32_t& headerWord1, std::uint32_t& headerWord2,
                           std::uint32_t& headerWord3, HandOffTasks& queue);
std::int32_t readTaskListA(const std::uint8_t* blob, std::uint32_t blobSize,
                           std::int32_t& skipOriginTest, std::uint32_t& headerWord0,
                           std::uint32_t& headerWord1, std::uint32_t& headerWord2,
                           std::uint32_t& headerWord3, HandOffTasks& queue);

}  // namespace velmora
