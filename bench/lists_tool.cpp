// velmora-bench-lists: puts a bench task list in one of its three containers and hands it
// to the module's window, found and sent to as every sender of the product does it.
//
//   velmora-bench-lists file PATH (--tasks N | --compact N | --carried N | --recvdata BYTES)
//       writes the ANSI list (--compact: tasks with a short cookie; the other commands take
//       it too)
//   velmora-bench-lists send-file PATH                              kind 4 with the path
//   velmora-bench-lists registry (--tasks N | --recvdata BYTES)
//       sets the UTF-16 value under $VELMORA_REGISTRY_ROOT, sends kind 5, removes it again
//   velmora-bench-lists section NUMBER (--tasks N | --recvdata BYTES) [--times K]
//       makes the UTF-16 section, sends the shared-memory message, removes it again; with
//       --times, K sections (numbers NUMBER to NUMBER + K - 1) are made first and then sent
//       one after another, and before the list's size it prints the bench clock's time in
//       ns before the first is made and before the first is sent
//   velmora-bench-lists json PATH N      writes the N tasks of --compact N as a JSON array
//
// Each send waits for the window's reply, so the list has been read when the tool exits.
// The commands that make a list print its size in bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_lists.h"
#include "monotonic_clock.h"
#include "platform/little_endian.h"
#include "platform/mapping.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window_client.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "protocol/window_identity.h"

namespace {

using velmora::TaskListVariant;

int fail(const std::string& problem) {
  std::fprintf(stderr, "velmora-bench-lists: %s\n", problem.c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: velmora-bench-lists file PATH (--tasks N | --compact N | --carried N | "
               "--recvdata BYTES)\n"
               "       velmora-bench-lists send-file PATH\n"
               "       velmora-bench-lists registry (--tasks N | --recvdata BYTES)\n"
               "       velmora-bench-lists section NUMBER (--tasks N | --recvdata BYTES) [--times K]\n"
               "       velmora-bench-lists json PATH N\n");
  return 64;
}

bool makeList(TaskListVariant variant, const char* option, const char* value,
              std::vector<std::uint8_t>& list) {
  char* end = nullptr;
  const unsigned long long number = std::strtoull(value, &end, 10);
  if (*end != '\0') return false;
  if (std::strcmp(option, "--tasks") == 0 && number > 0 && number <= 1000000) {
    list = velmora::bench::realisticList(variant, number);
    return true;
  }
  if (std::strcmp(option, "--compact") == 0 && number > 0 && number <= 1000000) {
    list = velmora::bench::realisticList(variant, number, velmora::bench::TaskShape::compact);
    return true;
  }
  if (std::strcmp(option, "--carried") == 0 && number > 0 && number <= 1000000) {
    list = velmora::bench::carriedOverList(variant, number);
    return true;
  }
  if (std::strcmp(option, "--recvdata") == 0 && number <= velmora::maxReceivedDataBytes) {
    list = velmora::bench::receivedDataList(variant, number);
    return true;
  }
  return false;
}

// Sends one message and waits for the window's reply; a window that refuses the hand-off
// has still read what it was given.
int sendToWindow(const velmora::platform::WindowMessage& message) {
  namespace platform = velmora::platform;
  const platform::SendResult sent = platform::sendWindowMessage(
      velmora::windowClassName, velmora::windowTitle, message, std::chrono::seconds(20));
  switch (sent.outcome) {
    case platform::SendOutcome::handled:
      return 0;
    case platform::SendOutcome::noWindow:
      return fail("no window");
    case platform::SendOutcome::notResponding:
      return fail("the window did not answer");
    case platform::SendOutcome::turnedAway:
      return fail("the window had no room for the message");
  }
  return fail("the window did not answer");
}

// WM_COPYDATA of a kind, with the bytes given or with no data at all.
int sendCopyData(velmora::CopyDataKind kind, const std::vector<std::uint8_t>* data) {
  velmora::platform::CopyData copyData;
  copyData.dwData = static_cast<std::uint32_t>(kind);
  if (data != nullptr) {
    copyData.data = data->data();
    copyData.size = static_cast<std::uint32_t>(data->size());
  }
  velmora::platform::WindowMessage message;
  message.message = velmora::platform::copyDataMessage;
  message.wParam = copyData.dwData;
  message.copyData = &copyData;
  return sendToWindow(message);
}

std::vector<std::uint8_t> utf16Text(std::string_view utf8) {
  const std::u16string units = velmora::platform::utf8ToUtf16(utf8);
  std::vector<std::uint8_t> bytes;
  velmora::platform::appendUtf16Le(bytes, units);
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

int writeFile(const char* path, const std::vector<std::uint8_t>& list) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return fail(std::string("cannot create ") + path);
  const bool written = std::fwrite(list.data(), 1, list.size(), file) == list.size();
  if (std::fclose(file) != 0 || !written) return fail(std::string("cannot write ") + path);
  return 0;
}

int putInRegistry(const std::vector<std::uint8_t>& list) {
  std::string error;
  if (!velmora::platform::writeLocalMachineValue(velmora::taskListRegistryKey,
                                                 velmora::taskListRegistryValueUtf16, list,
                                                 error)) {
    return fail(error);
  }
  const int status = sendCopyData(velmora::CopyDataKind::taskListRegistry, nullptr);
  if (!velmora::platform::removeLocalMachineValue(velmora::taskListRegistryKey,
                                                  velmora::taskListRegistryValueUtf16, error)) {
    return fail(error);
  }
  return status;
}

velmora::platform::OwnedSection makeSection(std::uint32_t number,
                                            const std::vector<std::uint8_t>& list) {
  std::string error;
  velmora::platform::OwnedSection section = velmora::platform::createSection(
      velmora::sharedTaskDataName(velmora::sharedTaskDataPrefixUtf16, number), list, error);
  if (!section) fail(error);
  return section;
}

// The section lives until the window has answered.
int announceSection(std::uint32_t number) {
  velmora::platform::WindowMessage message;
  message.message = velmora::sharedTaskDataMessage;
  message.wParam = velmora::sharedTaskDataTag;
  message.lParam = number;
  return sendToWindow(message);
}

// Makes the sections first, as a JSON file is written before it is read, then sends them
// one after another; the times before each step.
int putInSections(std::uint32_t number, unsigned long times,
                  const std::vector<std::uint8_t>& list, bool printTimes) {
  const unsigned long long madeFrom = monotonic_ns();
  std::vector<velmora::platform::OwnedSection> sections;
  for (unsigned long i = 0; i < times; ++i) {
    sections.push_back(makeSection(static_cast<std::uint32_t>(number + i), list));
    if (!sections.back()) return 1;
  }
  const unsigned long long sentFrom = monotonic_ns();
  int status = 0;
  for (unsigned long i = 0; i < times && status == 0; ++i) {
    status = announceSection(static_cast<std::uint32_t>(number + i));
    sections[i] = velmora::platform::OwnedSection();
  }
  if (printTimes) std::printf("%llu\n%llu\n", madeFrom, sentFrom);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  std::vector<std::uint8_t> list;
  int status = 0;
  if (command == "file" && argc == 5) {
    if (!makeList(TaskListVariant::ansi, argv[3], argv[4], list)) return usage();
    status = writeFile(argv[2], list);
  } else if (command == "send-file" && argc == 3) {
    const std::vector<std::uint8_t> path = utf16Text(argv[2]);
    return sendCopyData(velmora::CopyDataKind::taskListFile, &path);
  } else if (command == "registry" && argc == 4) {
    if (!makeList(TaskListVariant::utf16, argv[2], argv[3], list)) return usage();
    status = putInRegistry(list);
  } else if (command == "section" &&
             (argc == 5 || (argc == 7 && std::strcmp(argv[5], "--times") == 0))) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[2], &end, 0);
    if (*end != '\0' || number > 0xFFFFFFFFul) return usage();
    unsigned long times = 1;
    if (argc == 7) {
      times = std::strtoul(argv[6], &end, 10);
      if (*end != '\0' || times == 0 || times > 100) return usage();
    }
    if (!makeList(TaskListVariant::utf16, argv[3], argv[4], list)) return usage();
    status = putInSections(static_cast<std::uint32_t>(number), times, list, argc == 7);
  } else if (command == "json" && argc == 4) {
    char* end = nullptr;
    const unsigned long long count = std::strtoull(argv[3], &end, 10);
    if (*end != '\0' || count == 0 || count > 1000000) return usage();
    const std::string json = velmora::bench::realisticJson(count, velmora::bench::TaskShape::compact);
    list.assign(json.begin(), json.end());
    status = writeFile(argv[2], list);
  } else {
    return usage();
  }
  if (status == 0) std::printf("%zu\n", list.size());
  return status;
}
