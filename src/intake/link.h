// A single link handed over on its own (WM_COPYDATA kind 1).
#pragma once

#include <string>

#include "tasks/task_record.h"

namespace velmora {

// The hand-off of a link: the link as its one task, labelled by its scheme. An empty link
// gives no task.
HandOffTasks linkHandOff(std::u16string link);

}  // namespace velmora
