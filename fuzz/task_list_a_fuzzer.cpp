// readTaskListA on any blob, and the writer's ANSI lists read back.
#include "task_list_fuzz.h"
#include "tasklist/task_list_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velmora::fuzz::fuzzTaskList(velmora::TaskListVariant::ansi, velmora::readTaskListA, data, size);
}
