// The reader on any ANSI blob, and the writer's ANSI lists read back.
#include "task_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velmora::fuzz::fuzzTaskList(velmora::TaskListVariant::ansi, data, size);
}
