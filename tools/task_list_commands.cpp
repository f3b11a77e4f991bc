// Commands that hand over task lists: `tasks` writes a list into a container of its own and
// announces it; `list-file`, `registry` and `shared` announce containers that already exist.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/mapping.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "protocol/task_list_format.h"
#include "tools/sender.h"
#include "tools/task_list_json.h"
#include "protocol/messages.h"

namespace velmora::sender {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

enum class Via { file, registry, shared };

struct TasksRequest {
  Via via = Via::file;
  std::optional<TaskListVariant> variant;
  std::optional<std::uint32_t> section;
  std::string listPath;
  std::string ansiListPath;  // --with-ansi
  bool removeAfter = false;
};

int failed(const std::string& problem) {
  std::fprintf(stderr, "velmora-send: %s\n", problem.c_str());
  return exitFailed;
}

const char* variantName(TaskListVariant variant) {
  return variant == TaskListVariant::utf16 ? "utf16" : "ansi";
}

int announceFile(const std::string& path, const Options& options) {
  const Bytes data = utf16Bytes(path);
  return sendCopyData(static_cast<std::uint32_t>(CopyDataKind::taskListFile), &data, options);
}

// Kind 5 carries no data: the key and its values are fixed.
int announceRegistry(const Options& options) {
  return sendCopyData(static_cast<std::uint32_t>(CopyDataKind::taskListRegistry), nullptr, options);
}

int announceSection(std::uint32_t number, const Options& options) {
  platform::WindowMessage message;
  message.message = sharedTaskDataMessage;
  message.wParam = sharedTaskDataTag;
  message.lParam = number;
  return sendMessage(message, options);
}

// A new folder of our own under the temporary folder holds the file, so that nobody else
// can have put anything at its path.
bool writeTemporaryList(const Bytes& bytes, fs::path& folder, fs::path& file, std::string& error) {
  std::error_code code;
  const fs::path temporary = fs::temp_directory_path(code);
  if (code) {
    error = "no temporary folder: " + code.message();
    return false;
  }
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "velmora-send-%08x", static_cast<unsigned>(entropy()));
    folder = temporary / name;
    if (fs::create_directory(folder, code)) break;
    if (code) {
      error = "cannot create a folder in " + temporary.string() + ": " + code.message();
      return false;
    }
    folder.clear();
  }
  if (folder.empty()) {
    error = "cannot find a free folder name in " + temporary.string();
    return false;
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, code);
  file = folder / "tasks.lst";
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

void removeTemporaryList(const fs::path& folder) {
  std::error_code code;
  if (!folder.empty()) fs::remove_all(folder, code);
}

std::uint32_t defaultSectionNumber() {
  // Distinct for senders that run at the same time; the number need not mean anything.
  std::random_device entropy;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint32_t>(entropy()) ^ static_cast<std::uint32_t>(now);
}

bool loadList(const std::string& path, TaskListVariant variant, Bytes& bytes, std::string& error) {
  nlohmann::json description;
  if (!readDescription(path, description, error)) return false;
  if (buildTaskList(description, variant, bytes, error)) return true;
  error = path + " (" + variantName(variant) + "): " + error;
  return false;
}

int sendViaFile(const Bytes& list, const Options& options) {
  fs::path folder;
  fs::path file;
  std::string error;
  if (!writeTemporaryList(list, folder, file, error)) {
    removeTemporaryList(folder);
    return failed(error);
  }
  const std::u8string u8path = file.u8string();
  const std::string path(u8path.begin(), u8path.end());
  // The window gets the path as UTF-16; a path that is not UTF-8 would arrive altered.
  if (!platform::isUtf8(path)) {
    removeTemporaryList(folder);
    return failed("the temporary folder's path is not UTF-8; set TMPDIR to another folder");
  }
  const int result = announceFile(path, options);
  removeTemporaryList(folder);
  return result;
}

int sendViaRegistry(const Bytes& list, TaskListVariant variant, const Bytes* ansiList,
                    bool removeAfter, const Options& options) {
  struct Value {
    std::u16string_view name;
    const Bytes* bytes;
  };
  // Every value of the key is set or removed, so that the list announced is the list read.
  const Bytes* unicodeBytes = variant == TaskListVariant::utf16 ? &list : nullptr;
  const Bytes* ansiBytes = variant == TaskListVariant::ansi ? &list : ansiList;
  const Value values[] = {{taskListRegistryValueUtf16, unicodeBytes},
                          {taskListRegistryValueAnsi, ansiBytes}};
  std::string error;
  for (const Value& value : values) {
    const bool done =
        value.bytes ? platform::writeLocalMachineValue(taskListRegistryKey, value.name,
                                                       *value.bytes, error)
                    : platform::removeLocalMachineValue(taskListRegistryKey, value.name, error);
    if (!done) return failed(error);
  }
  const int result = announceRegistry(options);
  if (removeAfter) {
    for (const Value& value : values) {
      if (!platform::removeLocalMachineValue(taskListRegistryKey, value.name, error)) {
        std::fprintf(stderr, "velmora-send: %s\n", error.c_str());
        if (result == exitHandled) return exitFailed;
      }
    }
  }
  return result;
}

int sendViaShared(const Bytes& list, TaskListVariant variant, const Bytes* ansiList,
                  std::uint32_t number, const Options& options) {
  const std::u16string_view prefix =
      variant == TaskListVariant::utf16 ? sharedTaskDataPrefixUtf16 : sharedTaskDataPrefixAnsi;
  std::string error;
  platform::OwnedSection first =
      platform::createSection(sharedTaskDataName(prefix, number), list, error);
  if (!first) return failed(error);
  platform::OwnedSection second;
  if (ansiList) {
    second = platform::createSection(sharedTaskDataName(sharedTaskDataPrefixAnsi, number),
                                     *ansiList, error);
    if (!second) return failed(error);
  }
  // The sections go when the send has returned: the window has read them by then.
  return announceSection(number, options);
}

int tasks(Arguments args, const Options& options) {
  TasksRequest request;
  bool viaGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--via" && hasValue) {
      const std::string& via = args[++i];
      if (via == "file") request.via = Via::file;
      else if (via == "registry") request.via = Via::registry;
      else if (via == "shared") request.via = Via::shared;
      else return usageError("tasks: --via wants file, registry or shared");
      viaGiven = true;
    } else if (arg == "--variant" && hasValue) {
      const std::string& variant = args[++i];
      if (variant == "utf16") request.variant = TaskListVariant::utf16;
      else if (variant == "ansi") request.variant = TaskListVariant::ansi;
      else return usageError("tasks: --variant wants utf16 or ansi");
    } else if (arg == "--section" && hasValue) {
      std::uint32_t number = 0;
      if (!parseWord(args[++i], number)) return usageError("tasks: --section wants a number");
      request.section = number;
    } else if (arg == "--with-ansi" && hasValue) {
      request.ansiListPath = args[++i];
    } else if (arg == "--remove-after") {
      request.removeAfter = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usageError("tasks: unknown option " + arg + (hasValue ? "" : " (or a value missing)"));
    } else if (request.listPath.empty()) {
      request.listPath = arg;
    } else {
      return usageError("tasks wants one LIST.json");
    }
  }
  if (!viaGiven) return usageError("tasks wants --via file, registry or shared");
  if (request.listPath.empty()) return usageError("tasks wants a LIST.json");
  if (request.section && request.via != Via::shared) {
    return usageError("tasks: --section is for --via shared");
  }
  if (request.removeAfter && request.via != Via::registry) {
    return usageError("tasks: --remove-after is for --via registry (files and sections are "
                      "always removed)");
  }
  if (!request.ansiListPath.empty()) {
    if (request.via == Via::file) {
      return usageError("tasks: --with-ansi is for --via registry or shared (a file holds one list)");
    }
    if (request.variant == TaskListVariant::ansi) {
      return usageError("tasks: --with-ansi goes with the UTF-16 variant");
    }
  }
  const TaskListVariant variant = request.variant.value_or(
      request.via == Via::file ? TaskListVariant::ansi : TaskListVariant::utf16);

  Bytes list;
  Bytes ansiList;
  std::string error;
  if (!loadList(request.listPath, variant, list, error)) return failed(error);
  if (!request.ansiListPath.empty() &&
      !loadList(request.ansiListPath, TaskListVariant::ansi, ansiList, error)) {
    return failed(error);
  }
  const Bytes* ansiPart = request.ansiListPath.empty() ? nullptr : &ansiList;

  switch (request.via) {
    case Via::file:
      return sendViaFile(list, options);
    case Via::registry:
      return sendViaRegistry(list, variant, ansiPart, request.removeAfter, options);
    case Via::shared:
      return sendViaShared(list, variant, ansiPart, request.section.value_or(defaultSectionNumber()),
                           options);
  }
  return exitFailed;
}

int listFile(Arguments args, const Options& options) {
  if (args.size() != 1) return usageError("list-file wants one PATH");
  return announceFile(args[0], options);
}

int registry(Arguments args, const Options& options) {
  const bool removeAfter = args.size() == 1 && args[0] == "--remove-after";
  if (!args.empty() && !removeAfter) return usageError("registry takes only --remove-after");
  const int result = announceRegistry(options);
  if (!removeAfter) return result;
  std::string error;
  for (const std::u16string_view name : {taskListRegistryValueUtf16, taskListRegistryValueAnsi}) {
    if (!platform::removeLocalMachineValue(taskListRegistryKey, name, error)) {
      std::fprintf(stderr, "velmora-send: %s\n", error.c_str());
      if (result == exitHandled) return exitFailed;
    }
  }
  return result;
}

int shared(Arguments args, const Options& options) {
  std::uint32_t number = 0;
  if (args.size() != 1 || !parseWord(args[0], number)) return usageError("shared wants one number N");
  return announceSection(number, options);
}

constexpr Command commands[] = {
    {"tasks",
     "--via file|registry|shared [--variant utf16|ansi] [--section N] [--with-ansi ANSI.json] "
     "[--remove-after] LIST.json",
     "Writes the task list that LIST.json describes and announces it:\n"
     "  --via file      into a new temporary file, announced with WM_COPYDATA kind 4\n"
     "                  (the file's path); the ANSI variant unless --variant says otherwise\n"
     "  --via registry  into the machine's registry values of the list, announced with\n"
     "                  WM_COPYDATA kind 5 (no data); --remove-after removes them after\n"
     "  --via shared    into shared memory section N (--section; a number of this run when\n"
     "                  absent), announced with message 0x2418, wParam 6, lParam N\n"
     "The registry and shared lists are UTF-16 unless --variant ansi; --with-ansi adds an\n"
     "ANSI list beside the UTF-16 one. Files and sections are removed once the send returns.\n"
     "LIST.json: {\"tasks\": [[[\"URL\", \"http://example.com/a.zip\"], [\"FILENAME\", "
     "\"a.zip\"]]]}\n"
     "(optional members headerWords, skipOriginTest and taskCount; byte values are\n"
     "{\"base64\": ...}, {\"hex\": ...} or {\"bytes\": N}; {\"raw\": BYTES} gives the\n"
     "whole list's bytes).\n",
     tasks},
    {"list-file", "PATH",
     "Announces a task-list file that exists already: WM_COPYDATA kind 4 with PATH as\n"
     "UTF-16 and a terminating NUL.\n",
     listFile},
    {"registry", "[--remove-after]",
     "Announces the task list in the registry values as they stand: WM_COPYDATA kind 5, no\n"
     "data. --remove-after removes the values after the send.\n",
     registry},
    {"shared", "N",
     "Announces shared memory section N: message 0x2418 with wParam 6 and lParam N.\n",
     shared},
};

}  // namespace

std::span<const Command> taskListCommands() { return commands; }

}  // namespace velmora::sender
