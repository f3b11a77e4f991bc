// The three containers a task list arrives in: a file (WM_COPYDATA kind 4), a registry
// value (kind 5) and a named shared-memory section (sharedTaskDataMessage). Each reads the
// whole list into a queue of its own and returns it as one hand-off, so a delivery never
// sees half a list. The containers are left as they were. A container that may be there
// but could not be read for want of a resource (descriptors, memory, room beside what
// waits) gives no hand-off at all: the window refuses it, so that the sender knows nothing
// was taken and may try again, where a list answered as taken and never delivered would be
// lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tasks/task_record.h"

namespace velmora {

// Asked with a container's size once it is open and before its list is read: whether a
// hand-off of that many bytes or more could be taken. A container it says no to is left
// unread and gives no hand-off, so that a list that would be refused costs no memory to
// read. Empty: every container is read.
using RoomCheck = std::function<bool(std::size_t bytes)>;

// The tasks of the ANSI list in the file at `path`. None when nothing exists there, when
// the file cannot be opened or mapped (an empty one included), or when the list was
// malformed or had no tasks.
std::optional<HandOffTasks> taskListFileHandOff(const std::u16string& path,
                                                const RoomCheck& room = {});

// The tasks of the list in the fixed registry key: its UTF-16 value when that is present
// and not empty, else its ANSI value. None when the key or both values are missing or
// cannot be read. A malformed list gives the tasks before its fault.
std::optional<HandOffTasks> taskListRegistryHandOff(const RoomCheck& room = {});

// The tasks of the section announced by `number`: first its UTF-16 name, then its ANSI
// name when that gave a result of 0 or no tasks, keeping the tasks of the first in front.
// None unless the last result was above 0.
std::optional<HandOffTasks> sharedTaskDataHandOff(std::uint32_t number,
                                                  const RoomCheck& room = {});

}  // namespace velmora
