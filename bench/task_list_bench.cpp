// Reading task lists: the reader on a UTF-16 and an ANSI list of 10,000 tasks of realistic
// size, and on a UTF-16 list with one 50 MiB "RECVDATA" entry against a bare copy of
// the same 50 MiB. The queue a read fills is freed outside the timing: freeing is not
// reading.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_lists.h"
#include "platform/mapping.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_reader.h"
#include "tasklist/task_list_sources.h"

namespace {

using velmora::TaskListVariant;
using velmora::HandOffTasks;

constexpr std::size_t taskCount = 10000;

void readList(benchmark::State& state, TaskListVariant variant,
              const std::vector<std::uint8_t>& list, std::int32_t expected) {
  for (auto _ : state) {
    HandOffTasks queue;
    const std::int32_t result = velmora::readTaskList(variant, list.data(), list.size(), queue);
    benchmark::DoNotOptimize(queue.runs().data());
    state.PauseTiming();
    if (result != expected) state.SkipWithError("the list was not read whole");
    queue = HandOffTasks();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
  state.counters["tasks_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * expected, benchmark::Counter::kIsRate);
}

const std::vector<std::uint8_t>& realisticW() {
  static const auto list = velmora::bench::realisticList(TaskListVariant::utf16, taskCount);
  return list;
}

const std::vector<std::uint8_t>& realisticA() {
  static const auto list = velmora::bench::realisticList(TaskListVariant::ansi, taskCount);
  return list;
}

const std::vector<std::uint8_t>& receivedDataW() {
  static const auto list =
      velmora::bench::receivedDataList(TaskListVariant::utf16, velmora::maxReceivedDataBytes);
  return list;
}

void BM_ReadTaskListW_10000Tasks(benchmark::State& state) {
  readList(state, TaskListVariant::utf16, realisticW(), taskCount);
}

void BM_ReadTaskListA_10000Tasks(benchmark::State& state) {
  readList(state, TaskListVariant::ansi, realisticA(), taskCount);
}

void BM_ReadTaskListW_RecvData50MiB(benchmark::State& state) {
  readList(state, TaskListVariant::utf16, receivedDataW(), 1);
}

// The copy the reader cannot avoid, into memory that is already there: the physical bound.
void BM_Memcpy50MiB(benchmark::State& state) {
  const std::vector<std::uint8_t> source(velmora::maxReceivedDataBytes, 7);
  std::vector<std::uint8_t> target(source.size(), 1);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// The same copy into memory freshly taken from the allocator, as any copy that must outlive
// its source has to: this one pays the page faults as well.
void copyIntoFreshBuffers(benchmark::State& state, const std::vector<std::uint8_t>& source) {
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> target(new std::uint8_t[source.size()]);
    std::memcpy(target.get(), source.data(), source.size());
    benchmark::DoNotOptimize(target.get());
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void BM_Memcpy50MiBFreshBuffer(benchmark::State& state) {
  copyIntoFreshBuffers(state, std::vector<std::uint8_t>(velmora::maxReceivedDataBytes, 7));
}

// What the window thread does with a shared-memory hand-off of 100,000 tasks (about 48 MiB):
// the section read into memory of its own and the list read from it, against a copy of the
// same bytes into fresh memory.
constexpr std::size_t sectionTasks = 100000;

const std::vector<std::uint8_t>& compactW() {
  static const auto list = velmora::bench::realisticList(TaskListVariant::utf16, sectionTasks,
                                                         velmora::bench::TaskShape::compact);
  return list;
}

void BM_WindowReadsSection_100000Tasks(benchmark::State& state) {
  const std::uint32_t number = 0x5EC70000u + static_cast<std::uint32_t>(getpid() & 0xFFFF);
  std::string error;
  const auto section = velmora::platform::createSection(
      velmora::sharedTaskDataName(velmora::sharedTaskDataPrefixUtf16, number), compactW(), error);
  if (!section) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    auto tasks = velmora::sharedTaskDataHandOff(number);
    benchmark::DoNotOptimize(tasks);
    state.PauseTiming();
    if (!tasks || tasks->size() != sectionTasks) state.SkipWithError("the list was not read whole");
    tasks.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compactW().size()));
}

void BM_MemcpyFreshBuffer_100000TaskSection(benchmark::State& state) {
  copyIntoFreshBuffers(state, compactW());
}

BENCHMARK(BM_ReadTaskListW_10000Tasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTaskListA_10000Tasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTaskListW_RecvData50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy50MiBFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowReadsSection_100000Tasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFreshBuffer_100000TaskSection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
