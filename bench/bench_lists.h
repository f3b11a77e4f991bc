// The task lists of the bench: a list of many tasks of realistic size, and a list of one
// task that hands over the largest "RECVDATA" a list may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/task_list_format.h"

namespace velmora::bench {

// `count` tasks, each with a 100-character url, a 200-byte cookie, a referrer, a file
// name, a browser and a label. Every value differs from task to task, so nothing carries
// over from one task to the next.
std::vector<std::uint8_t> realisticList(TaskListVariant variant, std::size_t count);

// `count` tasks as a page's links come: each with its own url and file name, the cookie,
// referrer, browser and label given once, in the first task, and carried over to the rest.
std::vector<std::uint8_t> carriedOverList(TaskListVariant variant, std::size_t count);

// One task with a url and `size` bytes of "RECVDATA" (50 MiB at most).
std::vector<std::uint8_t> receivedDataList(TaskListVariant variant, std::size_t size);

}  // namespace velmora::bench
