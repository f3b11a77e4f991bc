#include "tasklist/task_list_sources.h"

#include <utility>

#include "platform/mapping.h"
#include "platform/memory_headroom.h"
#include "platform/registry.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_reader.h"

namespace velmora {

namespace {

bool hasRoom(const RoomCheck& room, std::size_t bytes) { return !room || room(bytes); }

enum class RegistryOutcome { missing, unreadable, unavailable, read };

RegistryOutcome readRegistryList(const platform::RegistryKey& key, std::u16string_view name,
                                 TaskListVariant variant, const RoomCheck& room,
                                 HandOffTasks& tasks) {
  const platform::RegistryValue value = platform::readRegistryValue(key, name);
  switch (value.state) {
    case platform::RegistryValueState::missing:
      return RegistryOutcome::missing;
    case platform::RegistryValueState::readFailed:
      return RegistryOutcome::unreadable;
    case platform::RegistryValueState::unavailable:
      return RegistryOutcome::unavailable;
    case platform::RegistryValueState::present:
      break;
  }
  if (!hasRoom(room, value.bytes.size())) return RegistryOutcome::unavailable;
  readTaskList(variant, value.bytes.data(), value.bytes.size(), tasks);
  return RegistryOutcome::read;
}

// The reader's result, or none when the section could not be read for want of a resource.
// A section's bytes are the module's own copy, so its UTF-16 texts are read in place: the
// tasks hold the copy instead of a second copy of every text (the bytes are counted with
// them). Not where the process's memory is limited: the copy is new address space for as
// long as the tasks wait, where copied texts take room of the heap that the process holds
// already, and the copy goes at once.
std::optional<std::int32_t> readSection(std::u16string_view prefix, std::uint32_t number,
                                        TaskListVariant variant, const RoomCheck& room,
                                        HandOffTasks& tasks) {
  platform::MappedBytes view = platform::mapSection(sharedTaskDataName(prefix, number));
  if (view.unavailable()) return std::nullopt;
  if (!view) return 0;
  if (!hasRoom(room, view.size())) return std::nullopt;
  if (variant != TaskListVariant::utf16 || platform::memoryIsLimited()) {
    return readTaskList(variant, view.data(), view.size(), tasks);
  }
  const TextBlockHold block(TextBlock::make(std::move(view)));
  if (block.get() == nullptr) return std::nullopt;  // the bytes are freed with the view
  const std::int32_t result =
      readTaskList(variant, block.get()->data(), block.get()->size(), tasks, nullptr, block.get());
  if (block.get()->holdsTexts()) tasks.countBlock(block.get()->size());
  return result;
}

}  // namespace

std::optional<HandOffTasks> taskListFileHandOff(const std::u16string& path,
                                                const RoomCheck& room) {
  HandOffTasks tasks;
  if (!platform::pathExists(path)) return tasks;
  const platform::MappedBytes view = platform::mapFile(path);
  if (view.unavailable()) return std::nullopt;
  if (!view) return tasks;
  if (!hasRoom(room, view.size())) return std::nullopt;
  // The tasks before a fault are not delivered from a file, as senders have always seen.
  if (readTaskList(TaskListVariant::ansi, view.data(), view.size(), tasks) == 0) tasks.clear();
  return tasks;
}

std::optional<HandOffTasks> taskListRegistryHandOff(const RoomCheck& room) {
  HandOffTasks tasks;
  const platform::RegistryKey key = platform::openLocalMachineKey(taskListRegistryKey);
  if (key.unavailable()) return std::nullopt;
  if (!key) return tasks;
  RegistryOutcome outcome =
      readRegistryList(key, taskListRegistryValueUtf16, TaskListVariant::utf16, room, tasks);
  if (outcome == RegistryOutcome::missing) {
    outcome = readRegistryList(key, taskListRegistryValueAnsi, TaskListVariant::ansi, room, tasks);
  }
  if (outcome == RegistryOutcome::unavailable) return std::nullopt;
  // The reader's result is not looked at: whatever tasks were read are delivered.
  return tasks;
}

std::optional<HandOffTasks> sharedTaskDataHandOff(std::uint32_t number, const RoomCheck& room) {
  HandOffTasks tasks;
  std::optional<std::int32_t> result =
      readSection(sharedTaskDataPrefixUtf16, number, TaskListVariant::utf16, room, tasks);
  if (result && (*result == 0 || tasks.empty())) {
    result = readSection(sharedTaskDataPrefixAnsi, number, TaskListVariant::ansi, room, tasks);
  }
  if (!result) return std::nullopt;
  if (*result <= 0) tasks.clear();
  return tasks;
}

}  // namespace velmora
