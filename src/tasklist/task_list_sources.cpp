#include "tasklist/task_list_sources.h"

#include <limits>
#include <utility>

#include "platform/mapping.h"
#include "platform/registry.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_reader.h"

namespace velmora {

namespace {

using ReadTaskList = std::int32_t (*)(const std::uint8_t*, std::uint32_t, std::int32_t&,
                                      std::uint32_t&, std::uint32_t&, std::uint32_t&,
                                      std::uint32_t&, HandOffTasks&);

// The reader's header outputs, which no source uses.
std::int32_t readBlob(ReadTaskList read, const std::uint8_t* data, std::size_t size,
                      HandOffTasks& tasks) {
  // A container is sized in 32 bits; anything larger is no task list.
  if (size > std::numeric_limits<std::uint32_t>::max()) return 0;
  std::int32_t skipOriginTest = 0;
  std::uint32_t words[4] = {};
  return read(data, static_cast<std::uint32_t>(size), skipOriginTest, words[0], words[1],
              words[2], words[3], tasks);
}

enum class RegistryOutcome { missing, unreadable, read };

RegistryOutcome readRegistryList(const platform::RegistryKey& key, std::u16string_view name,
                                 ReadTaskList read, HandOffTasks& tasks) {
  const platform::RegistryValue value = platform::readRegistryValue(key, name);
  switch (value.state) {
    case platform::RegistryValueState::missing:
      return RegistryOutcome::missing;
    case platform::RegistryValueState::readFailed:
      return RegistryOutcome::unreadable;
    case platform::RegistryValueState::present:
      break;
  }
  readBlob(read, value.bytes.data(), value.bytes.size(), tasks);
  return RegistryOutcome::read;
}

std::int32_t readSection(std::u16string_view prefix, std::uint32_t number, ReadTaskList read,
                         HandOffTasks& tasks) {
  const platform::MappedBytes view = platform::mapSection(sharedTaskDataName(prefix, number));
  if (!view) return 0;
  return readBlob(read, view.data(), view.size(), tasks);
}

}  // namespace

HandOffTasks taskListFileHandOff(const std::u16string& path) {
  HandOffTasks tasks;
  if (!platform::pathExists(path)) return tasks;
  const platform::MappedBytes view = platform::mapFile(path);
  if (!view || view.size() > std::numeric_limits<std::uint32_t>::max()) return tasks;
  // The tasks before a fault are not delivered from a file, as senders have always seen.
  if (readBlob(readTaskListA, view.data(), view.size(), tasks) == 0) tasks.clear();
  return tasks;
}

HandOffTasks taskListRegistryHandOff() {
  HandOffTasks tasks;
  const platform::RegistryKey key = platform::openLocalMachineKey(taskListRegistryKey);
  if (!key) return tasks;
  RegistryOutcome outcome =
      readRegistryList(key, taskListRegistryValueUtf16, readTaskListW, tasks);
  if (outcome == RegistryOutcome::missing) {
    readRegistryList(key, taskListRegistryValueAnsi, readTaskListA, tasks);
  }
  // The reader's result is not looked at: whatever tasks were read are delivered.
  return tasks;
}

HandOffTasks sharedTaskDataHandOff(std::uint32_t number) {
  HandOffTasks tasks;
  std::int32_t result = readSection(sharedTaskDataPrefixUtf16, number, readTaskListW, tasks);
  if (result == 0 || tasks.empty()) {
    result = readSection(sharedTaskDataPrefixAnsi, number, readTaskListA, tasks);
  }
  if (result <= 0) tasks.clear();
  return tasks;
}

}  // namespace velmora
