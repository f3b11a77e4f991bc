// The task lists of the bench: a list of many tasks of realistic size, and a list of one
// task that hands over the largest "RECVDATA" a list may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/task_list_format.h"

namespace velmora::bench {

// Task `i` of realisticList. A compact task has a short cookie: 100,000 of them fit in one
// container (about 48 MiB in UTF-16).
enum class TaskShape { realistic, compact };
struct RealisticTask {
  std::string url, cookie, referer, fileName, browser, statClick;
};
RealisticTask realisticTask(std::size_t i, TaskShape shape = TaskShape::realistic);

// `count` tasks, each with a 100-character url, a 200-byte cookie, a referrer, a file
// name, a browser and a label. Every value differs from task to task, so nothing carries
// over from one task to the next.
std::vector<std::uint8_t> realisticList(TaskListVariant variant, std::size_t count,
                                        TaskShape shape = TaskShape::realistic);

// The same tasks as a JSON array of the objects the script receives.
std::string realisticJson(std::size_t count, TaskShape shape = TaskShape::realistic);

// `count` tasks as a page's links come: each with its own url and file name, the cookie,
// referrer, browser and label given once, in the first task, and carried over to the rest.
std::vector<std::uint8_t> carriedOverList(TaskListVariant variant, std::size_t count);

// One task with a url and `size` bytes of "RECVDATA" (50 MiB at most).
std::vector<std::uint8_t> receivedDataList(TaskListVariant variant, std::size_t size);

}  // namespace velmora::bench
