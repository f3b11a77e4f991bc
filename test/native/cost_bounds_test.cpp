// The cost bounds of the readers, as a property over many inputs of up to 1 MiB: whatever a
// list holds, its records' texts and received bytes (each stored one counted once) take at
// most twice its size, and the records themselves at most one per four of its bytes. The
// inputs are lists of random shape, those that cost most per byte (carried-over texts of the
// largest size, claims of 0x7fffffff tasks or entries), and the same with bytes flipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "intake/text_task.h"
#include "task_cost.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_reader.h"
#include "protocol/task_list_writer.h"
#include "test_support.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t mebibyte = 1 << 20;

const std::vector<std::string> textKeys = {
    "URL",    "FILENAME", "REFERURL", "COOKIE", "STATCLICK", "BROWSER", "CHARSET", "COMMENTS",
    "CID",    "STATURL",  "PATH",     "TICKCOUNT", "ORIGINEXPLORER", "url", "Other"};

class Lists {
 public:
  explicit Lists(std::uint32_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  Bytes randomBytes(std::size_t n) {
    Bytes bytes(n);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(below(256));
    return bytes;
  }

  // A value of any bytes, mostly short, sometimes of the largest size.
  void value(TaskListWriter& w, std::size_t size) {
    w.rawEntry(textKeys[below(textKeys.size())]);
    w.rawWord(static_cast<std::uint32_t>(size));
    w.rawBytes(randomBytes(size));
  }

  Bytes carriedTexts(TaskListVariant variant, std::size_t size) {
    TaskListWriter w(variant);
    w.beginTask();
    for (std::size_t i = 0; i < 11; ++i) {
      w.rawEntry(textKeys[i]);
      w.rawWord(maxTaskListTextBytes);
      w.rawBytes(Bytes(maxTaskListTextBytes, static_cast<std::uint8_t>('a' + i)));
    }
    while (w.size() + 4 <= size) w.beginTask();
    if (below(2) == 0) w.setTaskCount(0x7fffffff);
    return w.bytes();
  }

  Bytes manyEmptyEntries(TaskListVariant variant, std::size_t size) {
    TaskListWriter w(variant);
    w.beginTask();
    w.setEntryCount(0x7fffffff);
    while (w.size() + 8 <= size) {
      w.rawWord(0);
      w.rawWord(0);
    }
    return w.bytes();
  }

  Bytes randomShape(TaskListVariant variant, std::size_t size) {
    TaskListWriter w(variant);
    while (w.size() < size) {
      w.beginTask();
      for (std::size_t entries = below(24); entries > 0 && w.size() < size; --entries) {
        switch (below(8)) {
          case 0:
            w.receivedData(randomBytes(std::min<std::size_t>(below(64 * 1024), size)));
            break;
          case 1:
            value(w, below(2) == 0 ? maxTaskListTextBytes : below(maxTaskListTextBytes));
            break;
          default:
            value(w, below(64));
        }
      }
    }
    if (below(4) == 0) w.setTaskCount(static_cast<std::int32_t>(below(0x7fffffff)));
    Bytes bytes = w.bytes();
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
  }

  void flipSome(Bytes& bytes) {
    for (std::size_t n = below(16); n > 0 && !bytes.empty(); --n) {
      bytes[below(bytes.size())] = static_cast<std::uint8_t>(below(256));
    }
  }

 private:
  std::mt19937 random_;
};

void expectBounded(TaskListVariant variant, const Bytes& list, const std::string& name) {
  HandOffTasks tasks;
  readTaskList(variant, list.data(), list.size(), tasks);
  EXPECT_LE(testing::storedBytes(tasks), 2 * list.size()) << name;
  EXPECT_LE(tasks.runs().capacity(), std::max<std::size_t>(list.size() / 4, 1)) << name;
  EXPECT_LE(tasks.size(), static_cast<std::size_t>(maxTaskListTasks)) << name;
}

TEST(CostBounds, AListCostsAtMostAFixedMultipleOfItsSize) {
  for (const TaskListVariant variant : {TaskListVariant::utf16, TaskListVariant::ansi}) {
    Lists lists(variant == TaskListVariant::utf16 ? 1u : 2u);
    for (int round = 0; round < 12; ++round) {
      const std::size_t size = round % 3 == 0 ? mebibyte : 1 + lists.below(mebibyte);
      const std::string name = std::string(variant == TaskListVariant::utf16 ? "utf16" : "ansi") +
                               " round " + std::to_string(round);
      Bytes list = round % 4 == 0   ? lists.carriedTexts(variant, size)
                   : round % 4 == 1 ? lists.manyEmptyEntries(variant, size)
                                    : lists.randomShape(variant, size);
      expectBounded(variant, list, name);
      lists.flipSome(list);
      expectBounded(variant, list, name + ", bytes flipped");
    }
  }
}

TEST(CostBounds, ATextTaskCostsAtMostItsBuffer) {
  Lists lists(3);
  const std::string message = "url: h\r\ncookie: " + std::string(10000, 'c') + "\r\n";
  const std::string carriers[] = {
      testing::base64(message) + std::string(mebibyte - 13340, 'A'),
      std::string(mebibyte, 'A'),
      std::string(mebibyte / 4, 'Q').replace(0, 0, "+ "),
  };
  for (const std::string& carrier : carriers) {
    const std::optional<TaskRecord> task = readTextTaskMessage(testing::widen(carrier));
    if (!task) continue;
    EXPECT_LE(testing::storedBytes(HandOffTasks{*task}),
              2 * (maxDecodedTextTaskSize + std::u16string_view(u"http://").size()));
  }
}

}  // namespace
}  // namespace velmora
