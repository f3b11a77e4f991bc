// velmora-bench-costs: the task lists that cost the reader most, and what they cost.
//
//   velmora-bench-costs carried [PATH]   the 249 KB ANSI list whose first task gives six texts
//       of 8,192 bytes that its 49,999 further tasks carry over: reads it and prints, as JSON,
//       the native memory the records take; with PATH, also writes the list there
//   velmora-bench-costs worst SHAPE PATH  writes a list of SHAPE that fills its container
//       (64 MiB less one page), reads it and prints, as JSON, the reader's time and memory
//
// The shapes: "tasks" (0x7fffffff tasks claimed, none with entries), "entries" (one task of
// 0x7fffffff empty entries), "carried" (eleven texts of 8,192 bytes, then empty tasks),
// "texts" (tasks of eleven non-ASCII texts of 8,192 bytes each), "keys" (entries whose keys
// are 8,192 non-ASCII bytes).
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/task_list_format.h"
#include "tasklist/task_list_reader.h"
#include "protocol/task_list_writer.h"

namespace {

using velmora::TaskListVariant;
using velmora::TaskListWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t worstSize = 64 * 1024 * 1024 - 4096;
constexpr std::size_t textBytes = velmora::maxTaskListTextBytes;

const char* const textKeys[] = {"URL",       "COOKIE",  "REFERURL", "FILENAME",
                                "BROWSER",   "STATCLICK", "CHARSET", "COMMENTS",
                                "CID",       "STATURL", "PATH"};

void rawText(TaskListWriter& w, const char* key, std::uint8_t filler) {
  w.rawEntry(key);
  w.rawWord(textBytes);
  w.rawBytes(Bytes(textBytes, filler));
}

Bytes carriedList() {
  TaskListWriter w(TaskListVariant::ansi);
  w.beginTask();
  for (int i = 0; i < 6; ++i) rawText(w, textKeys[i], static_cast<std::uint8_t>('a' + i));
  for (int i = 1; i < 50000; ++i) w.beginTask();
  return w.bytes();
}

bool worstList(const std::string& shape, Bytes& out) {
  TaskListWriter w(TaskListVariant::ansi);
  if (shape == "tasks") {
    while (w.size() + 4 <= worstSize) w.beginTask();
    w.setTaskCount(0x7fffffff);
  } else if (shape == "entries") {
    w.beginTask();
    w.setEntryCount(0x7fffffff);
    const Bytes empties(8 * 4096, 0);
    while (w.size() + empties.size() <= worstSize) w.rawBytes(empties);
  } else if (shape == "carried") {
    w.beginTask();
    for (const char* key : textKeys) rawText(w, key, 'c');
    while (w.size() + 4 <= worstSize) w.beginTask();
  } else if (shape == "texts") {
    std::uint8_t filler = 0x80;
    while (w.size() + 11 * (textBytes + 24) + 4 <= worstSize) {
      w.beginTask();
      for (const char* key : textKeys) rawText(w, key, filler);
      filler = static_cast<std::uint8_t>(filler == 0xFE ? 0x80 : filler + 1);
    }
  } else if (shape == "keys") {
    w.beginTask();
    const Bytes key(textBytes, 0xE9);
    std::int32_t entries = 0;
    while (w.size() + textBytes + 8 <= worstSize) {
      w.rawWord(textBytes);
      w.rawBytes(key);
      w.rawWord(0);
      ++entries;
    }
    w.setEntryCount(entries);
  } else {
    return false;
  }
  out = w.bytes();
  return true;
}

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Reading {
  std::int32_t result = 0;
  std::size_t tasks = 0;
  std::size_t records = 0;  // one a run of equal tasks
  std::size_t nativeBytes = 0;
  double milliseconds = 0;
};

Reading readAnsi(const Bytes& list) {
  Reading reading;
  velmora::HandOffTasks queue;
  const std::size_t before = heapInUse();
  const auto start = std::chrono::steady_clock::now();
  reading.result =
      velmora::readTaskList(velmora::TaskListVariant::ansi, list.data(), list.size(), queue);
  const auto end = std::chrono::steady_clock::now();
  reading.nativeBytes = heapInUse() - before;
  reading.tasks = queue.size();
  reading.records = queue.runs().size();
  reading.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  return reading;
}

bool writeFile(const char* path, const Bytes& list) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(list.data(), 1, list.size(), file) == list.size();
  return std::fclose(file) == 0 && written;
}

int usage() {
  std::fprintf(stderr,
               "usage: velmora-bench-costs carried [PATH]\n"
               "       velmora-bench-costs worst tasks|entries|carried|texts|keys PATH\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  Bytes list;
  const char* path = nullptr;
  if (command == "carried" && argc <= 3) {
    list = carriedList();
    path = argc == 3 ? argv[2] : nullptr;
  } else if (command == "worst" && argc == 4) {
    if (!worstList(argv[2], list)) return usage();
    path = argv[3];
  } else {
    return usage();
  }
  if (path != nullptr && !writeFile(path, list)) {
    std::fprintf(stderr, "velmora-bench-costs: cannot write %s\n", path);
    return 1;
  }
  const Reading reading = readAnsi(list);
  std::printf(
      "{\"listBytes\":%zu,\"result\":%d,\"tasks\":%zu,\"records\":%zu,\"nativeBytes\":%zu,"
      "\"recordBytes\":%zu,\"milliseconds\":%.3f}\n",
      list.size(), reading.result, reading.tasks, reading.records, reading.nativeBytes,
      sizeof(velmora::HandOffTasks::Run), reading.milliseconds);
  return 0;
}
