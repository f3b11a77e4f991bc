// The reader on any UTF-16 blob, and the writer's UTF-16 lists read back.
#include "task_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return velmora::fuzz::fuzzTaskList(velmora::TaskListVariant::utf16, data, size);
}
