// Commands that hand over task lists.
#include "tools/sender.h"

namespace velmora::sender {

std::span<const Command> taskListCommands() { return {}; }

}  // namespace velmora::sender
