// The three containers a task list arrives in: a file (WM_COPYDATA kind 4), a registry
// value (kind 5) and a named shared-memory section (sharedTaskDataMessage). Each handler
// reads the whole list into a queue of its own and then makes it the latest hand-off in
// one step, so a delivery never sees half a list. The containers are left as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "module/bridge_state.h"

namespace velmora {

// Window thread. Reads the ANSI list in the file at `path`. A path where nothing exists,
// or a file that cannot be opened or mapped (an empty one included), changes nothing;
// otherwise the file's tasks replace the latest hand-off and are delivered unless the list
// was malformed or had no tasks.
void handleTaskListFile(BridgeState& state, std::u16string path);

// Window thread. Reads the list in the fixed registry key: its UTF-16 value when that is
// present and not empty, else its ANSI value. Nothing changes when the key or both values
// are missing; a value that cannot be read leaves no tasks. The tasks are delivered
// whenever there are any.
void handleTaskListRegistry(BridgeState& state);

// Window thread. Reads the section announced by `number`: first its UTF-16 name, then its
// ANSI name when that gave a result of 0 or no tasks, keeping the tasks of the first in
// front. The latest hand-off is always replaced; the tasks are delivered when there are
// any and the last result was above 0.
void handleSharedTaskData(BridgeState& state, std::uint32_t number);

// The section name for a prefix and number: prefix, "_TaskData_", eight lower-case
// hexadecimal digits.
std::u16string sharedTaskDataName(std::u16string_view prefix, std::uint32_t number);

}  // namespace velmora
