// velmora-bench-lists: puts a bench task list in one of its three containers and hands it
// to the window.
//
//   velmora-bench-lists file PATH (--tasks N | --compact N | --carried N | --recvdata BYTES)
//       writes the ANSI list (--compact: tasks with a short cookie; the other commands take
//       it too)
//   velmora-bench-lists send-file SOCKET PATH                       kind 4 with the path
//   velmora-bench-lists registry SOCKET (--tasks N | --recvdata BYTES)
//       sets the UTF-16 value under $VELMORA_REGISTRY_ROOT, sends kind 5, removes it again
//   velmora-bench-lists section SOCKET NUMBER (--tasks N | --recvdata BYTES) [--times K]
//       makes the UTF-16 section, sends the shared-memory message, removes it again; K
//       times in a row (a section of its own each time), and prints, before the list's
//       size, the CLOCK_MONOTONIC time in ns just before the first send
//   velmora-bench-lists json PATH N      writes the N tasks of --compact N as a JSON array
//
// Each send waits for the window's reply, so the list has been read when the tool exits.
// The commands that make a list print its size in bytes.
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_lists.h"
#include "platform/little_endian.h"
#include "platform/mapping.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "protocol/task_list_format.h"
#include "wire.h"

namespace {

using velmora::TaskListVariant;

int fail(const std::string& problem) {
  std::fprintf(stderr, "velmora-bench-lists: %s\n", problem.c_str());
  return 1;
}

// The clock that process.hrtime reads.
long long monotonicNs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int usage() {
  std::fprintf(stderr,
               "usage: velmora-bench-lists file PATH (--tasks N | --carried N | --recvdata BYTES)\n"
               "       velmora-bench-lists send-file SOCKET PATH\n"
               "       velmora-bench-lists registry SOCKET (--tasks N | --recvdata BYTES)\n"
                       "       velmora-bench-lists section SOCKET NUMBER (--tasks N | --recvdata BYTES) [--times K]\n"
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

// Sends one request and waits for its reply.
int sendRequest(const char* socketPath, std::uint32_t message, std::uint32_t wParam,
                std::uint32_t lParam, const std::vector<std::uint8_t>* data) {
  const int fd = wire_connect(socketPath);
  if (fd < 0) return fail(std::string("cannot connect to ") + socketPath);
  std::uint8_t header[WIRE_HEADER_SIZE];
  const auto size = data ? static_cast<std::uint32_t>(data->size()) : 0;
  wire_header(header, message, wParam, lParam, message == WIRE_WM_COPYDATA ? wParam : 0,
              data ? WIRE_DATA_PRESENT : 0, size);
  std::uint8_t reply[WIRE_REPLY_SIZE];
  const bool answered = wire_write_all(fd, header, sizeof header) == 0 &&
                        (size == 0 || wire_write_all(fd, data->data(), size) == 0) &&
                        wire_read_all(fd, reply, sizeof reply) == 0;
  close(fd);
  return answered ? 0 : fail("the window did not answer");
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

int putInRegistry(const char* socketPath, const std::vector<std::uint8_t>& list) {
  std::string error;
  if (!velmora::platform::writeLocalMachineValue(velmora::taskListRegistryKey,
                                                 velmora::taskListRegistryValueUtf16, list,
                                                 error)) {
    return fail(error);
  }
  const int status = sendRequest(socketPath, WIRE_WM_COPYDATA, 5, 0, nullptr);
  if (!velmora::platform::removeLocalMachineValue(velmora::taskListRegistryKey,
                                                  velmora::taskListRegistryValueUtf16, error)) {
    return fail(error);
  }
  return status;
}

int putInSection(const char* socketPath, std::uint32_t number,
                 const std::vector<std::uint8_t>& list) {
  std::string error;
  velmora::platform::OwnedSection section = velmora::platform::createSection(
      velmora::sharedTaskDataName(velmora::sharedTaskDataPrefixUtf16, number), list, error);
  if (!section) return fail(error);
  // The section lives until the window has answered.
  return sendRequest(socketPath, WIRE_SHARED_TASK_DATA, 6, number, nullptr);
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
  } else if (command == "send-file" && argc == 4) {
    const std::vector<std::uint8_t> path = utf16Text(argv[3]);
    return sendRequest(argv[2], WIRE_WM_COPYDATA, 4, 0, &path);
  } else if (command == "registry" && argc == 5) {
    if (!makeList(TaskListVariant::utf16, argv[3], argv[4], list)) return usage();
    status = putInRegistry(argv[2], list);
  } else if (command == "section" && (argc == 6 || (argc == 8 && std::strcmp(argv[6], "--times") == 0))) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 0);
    if (*end != '\0' || number > 0xFFFFFFFFul) return usage();
    unsigned long times = 1;
    if (argc == 8) {
      times = std::strtoul(argv[7], &end, 10);
      if (*end != '\0' || times == 0 || times > 100) return usage();
    }
    if (!makeList(TaskListVariant::utf16, argv[4], argv[5], list)) return usage();
    std::printf("%lld\n", static_cast<long long>(monotonicNs()));
    for (unsigned long i = 0; i < times && status == 0; ++i) {
      status = putInSection(argv[2], static_cast<std::uint32_t>(number + i), list);
      if (i == 0) std::fprintf(stderr, "answered %lld\n", static_cast<long long>(monotonicNs()));
    }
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
