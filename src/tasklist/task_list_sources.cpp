#include "tasklist/task_list_sources.h"

#include <limits>
#include <new>
#include <utility>

#include "platform/mapping.h"
#include "platform/registry.h"
#include "tasklist/format.h"
#include "tasklist/task_list_reader.h"

namespace velmora {

namespace {

using ReadTaskList = std::int32_t (*)(const std::uint8_t*, std::uint32_t, std::int32_t&,
                                      std::uint32_t&, std::uint32_t&, std::uint32_t&,
                                      std::uint32_t&, TaskQueue&);

// The reader's header outputs, which no source uses.
std::int32_t readBlob(ReadTaskList read, const std::uint8_t* data, std::size_t size,
                      TaskQueue& tasks) {
  // A container is sized in 32 bits; anything larger is no task list.
  if (size > std::numeric_limits<std::uint32_t>::max()) return 0;
  std::int32_t skipOriginTest = 0;
  std::uint32_t words[4] = {};
  return read(data, static_cast<std::uint32_t>(size), skipOriginTest, words[0], words[1],
              words[2], words[3], tasks);
}

enum class RegistryOutcome { missing, emptied, read };

RegistryOutcome readRegistryList(const platform::RegistryKey& key, std::u16string_view name,
                                 ReadTaskList read, TaskQueue& tasks) {
  const platform::RegistryValue value = platform::readRegistryValue(key, name);
  switch (value.state) {
    case platform::RegistryValueState::missing:
      return RegistryOutcome::missing;
    case platform::RegistryValueState::readFailed:
      return RegistryOutcome::emptied;
    case platform::RegistryValueState::present:
      break;
  }
  readBlob(read, value.bytes.data(), value.bytes.size(), tasks);
  return RegistryOutcome::read;
}

// Publishing allocates the shared queue; without memory the latest hand-off stays as it was.
void publish(BridgeState& state, TaskQueue tasks, bool wake) noexcept {
  try {
    publishTasks(state, std::move(tasks), wake);
  } catch (const std::bad_alloc&) {
  }
}

std::int32_t readSection(std::u16string_view prefix, std::uint32_t number, ReadTaskList read,
                         TaskQueue& tasks) {
  const platform::MappedBytes view = platform::mapSection(sharedTaskDataName(prefix, number));
  if (!view) return 0;
  return readBlob(read, view.data(), view.size(), tasks);
}

}  // namespace

std::u16string sharedTaskDataName(std::u16string_view prefix, std::uint32_t number) {
  static constexpr char16_t hexDigits[] = u"0123456789abcdef";
  std::u16string name;
  name.reserve(prefix.size() + sharedTaskDataInfix.size() + 8);
  name.append(prefix);
  name.append(sharedTaskDataInfix);
  for (int shift = 28; shift >= 0; shift -= 4) name.push_back(hexDigits[(number >> shift) & 0xF]);
  return name;
}

void handleTaskListFile(BridgeState& state, std::u16string path) {
  if (!platform::pathExists(path)) return;
  const platform::MappedBytes view = platform::mapFile(path);
  if (!view || view.size() > std::numeric_limits<std::uint32_t>::max()) return;
  TaskQueue tasks;
  const std::int32_t result = readBlob(readTaskListA, view.data(), view.size(), tasks);
  publish(state, std::move(tasks), result != 0);
}

void handleTaskListRegistry(BridgeState& state) {
  const platform::RegistryKey key = platform::openLocalMachineKey(taskListRegistryKey);
  if (!key) return;
  TaskQueue tasks;
  RegistryOutcome outcome =
      readRegistryList(key, taskListRegistryValueUtf16, readTaskListW, tasks);
  if (outcome == RegistryOutcome::missing) {
    outcome = readRegistryList(key, taskListRegistryValueAnsi, readTaskListA, tasks);
  }
  if (outcome == RegistryOutcome::missing) return;
  // The reader's result is not looked at: whatever tasks were read are delivered.
  publish(state, std::move(tasks), true);
}

void handleSharedTaskData(BridgeState& state, std::uint32_t number) {
  TaskQueue tasks;
  std::int32_t result = readSection(sharedTaskDataPrefixUtf16, number, readTaskListW, tasks);
  if (result == 0 || tasks.empty()) {
    result = readSection(sharedTaskDataPrefixAnsi, number, readTaskListA, tasks);
  }
  publish(state, std::move(tasks), result > 0);
}

}  // namespace velmora
