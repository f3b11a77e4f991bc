// The body of both task-list fuzz targets. The input is read as a blob, checked against
// what the reader promises about its results; then values drawn from the same input are
// written with the writer and read back, which must return them as written.
#pragma once

#include <algorithm>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "task_cost.h"
#include "protocol/task_list_format.h"
#include "protocol/task_list_writer.h"
#include "tasklist/task_list_reader.h"
#include "tasks/task_record.h"

namespace velmora::fuzz {

inline void checkReadBlob(TaskListVariant variant, const std::uint8_t* data, std::size_t size) {
  // A header that the reader must overwrite once it has read one, and a task it must keep.
  TaskListHeader header{{0xA1, 0xA2, 0xA3, 0xA4}, -7};
  TaskRecord held;
  held.url = u"held before";
  HandOffTasks queue{held};

  const std::int32_t result = readTaskList(variant, data, size, queue, &header);
  const std::uint32_t* words = header.words;
  const std::int32_t skip = header.skipOriginTest;

  require(!queue.empty() && queue.front().url == u"held before", "earlier tasks stay in front");
  const std::size_t appended = queue.size() - 1;
  if (size < taskListHeaderSize) {
    require(result == 0 && appended == 0, "a blob shorter than the header holds nothing");
    require(skip == -7 && words[0] == 0xA1 && words[3] == 0xA4, "a short blob sets no output");
    return;
  }
  for (int i = 0; i < 4; ++i) require(words[i] == wordAt(data + 4 * i), "the header words");
  require(skip == (wordAt(data + 16) != 0 ? 1 : 0), "skipOriginTest as 0 or 1");
  const auto taskCount = static_cast<std::int32_t>(wordAt(data + 20));
  if (taskCount <= 0) {
    require(result == taskCount && appended == 0, "a list without tasks");
    return;
  }
  require(result == taskCount || result == 0, "taskCount or 0");
  if (result == taskCount) require(appended == static_cast<std::size_t>(taskCount), "all tasks read");
  if (result == 0) require(appended < static_cast<std::size_t>(taskCount), "a stopped read");

  // The cost bound: texts and received bytes, each stored one once, at most twice the list.
  require(velmora::testing::storedBytes(HandOffTasks(std::next(queue.begin()), queue.end())) <= 2 * size,
          "a list's records cost at most twice its size");
  for (auto it = std::next(queue.begin()); it != queue.end(); ++it) {
    const TaskRecord& task = *it;
    const std::int32_t type = task.specialType;
    require(type == specialTypeOriginBrowser || type == specialTypeSingleTask ||
                type == specialTypeListTask || type == specialTypeReceivedData,
            "a known specialType");
    require((type == specialTypeReceivedData) == (task.recvDataSize() > 0),
            "received bytes decide specialType 18");
    require(task.fileName.view().find_first_of(u"\r\n?\"*/:<>|") == std::u16string::npos,
            "a file name holds nothing a file name cannot");
    require(task.url.view().find(u'\0') == std::u16string::npos, "the url ends at its first NUL");
  }
}

// Text that the reader gives back unchanged: no white space at its ends, no NUL, no CR or
// LF at the end of a url, no character a file name drops.
inline std::string plainText(FuzzedDataProvider& input, std::string_view alphabet) {
  std::string text = input.ConsumeRandomLengthString(48);
  for (char& c : text) c = alphabet[static_cast<unsigned char>(c) % alphabet.size()];
  return text;
}

// A key in any mix of upper and lower case: the reader compares keys by their capitals.
inline std::string anyCase(FuzzedDataProvider& input, std::string_view key) {
  std::string spelled(key);
  for (char& c : spelled) {
    if (input.ConsumeBool() && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return spelled;
}

struct Written {
  std::string url, cookie, referer, fileName, statClick, browser, comments;
  std::int32_t tickCount = 0;
  std::vector<std::uint8_t> received;
  std::int32_t options = 0;
};

inline void checkRoundTrip(TaskListVariant variant, const std::uint8_t* data,
                           std::size_t size) {
  constexpr std::string_view printable =
      "!#$%&'()+,-.0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}~";
  constexpr std::string_view fileNameChars = "0123456789._-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  FuzzedDataProvider input(data, size);
  TaskListWriter writer(variant);
  std::vector<Written> tasks(input.ConsumeIntegralInRange<std::size_t>(1, 3));
  for (Written& task : tasks) {
    task.url = "http://" + plainText(input, printable);
    task.cookie = plainText(input, printable);
    task.referer = plainText(input, printable);
    task.fileName = plainText(input, fileNameChars);
    task.statClick = plainText(input, printable);
    task.browser = plainText(input, printable);
    task.comments = plainText(input, printable);
    task.tickCount = input.ConsumeIntegral<std::int32_t>();
    if (input.ConsumeBool()) task.received = input.ConsumeBytes<std::uint8_t>(16);
    task.options = input.ConsumeIntegral<std::int32_t>();

    bool ok = writer.beginTask();
    ok = ok && writer.text(anyCase(input, taskListKey::url), task.url);
    ok = ok && writer.text(anyCase(input, taskListKey::cookie), task.cookie);
    ok = ok && writer.text(anyCase(input, taskListKey::referUrl), task.referer);
    ok = ok && writer.text(anyCase(input, taskListKey::fileName), task.fileName);
    ok = ok && writer.text(anyCase(input, taskListKey::statClick), task.statClick);
    ok = ok && writer.text(anyCase(input, taskListKey::browser), task.browser);
    // Keys the module reads past, known to senders or not: none has an effect.
    ok = ok && writer.text(anyCase(input, taskListKey::comments), task.comments);
    ok = ok && writer.text("SOMETHINGELSE", plainText(input, printable));
    ok = ok && writer.text(anyCase(input, taskListKey::tickCount), std::to_string(task.tickCount));
    ok = ok && writer.receivedData(task.received);
    ok = ok && writer.taskOption(task.options);
    require(ok, "the writer takes plain values");
  }

  const std::vector<std::uint8_t>& blob = writer.bytes();
  HandOffTasks queue;
  const std::int32_t result = readTaskList(variant, blob.data(), blob.size(), queue);
  require(result == static_cast<std::int32_t>(tasks.size()) && queue.size() == tasks.size(),
          "a written list reads whole");
  const std::int32_t listType = tasks.size() == 1 ? specialTypeSingleTask : specialTypeListTask;
  auto read = queue.begin();
  for (const Written& w : tasks) {
    const TaskRecord& r = *read++;
    auto same = [](const std::u16string& got, const std::string& wrote) {
      return got == widened(wrote);
    };
    require(same(r.url, w.url) && same(r.cookie, w.cookie) && same(r.referer, w.referer) &&
                same(r.fileName, w.fileName) && same(r.statClick, w.statClick) &&
                same(r.browser, w.browser),
            "every text reads as written");
    require(r.recvDataSize() == static_cast<std::int32_t>(w.received.size()) &&
                (w.received.empty() ||
                 std::equal(r.recvData->begin(), r.recvData->end(), w.received.begin(),
                            w.received.end())),
            "received bytes read as written");
    require(r.specialType == (w.received.empty() ? listType : specialTypeReceivedData),
            "specialType of a written task");
  }
}

inline int fuzzTaskList(TaskListVariant variant, const std::uint8_t* data, std::size_t size) {
  checkReadBlob(variant, data, size);
  checkRoundTrip(variant, data, size);
  return 0;
}

}  // namespace velmora::fuzz
