/* The clock of every timestamp in the bench. libuv's uv_hrtime, behind process.hrtime,
 * reads the same one: CLOCK_MONOTONIC on Linux (run.js checks that before it trusts a
 * latency), the performance counter on Windows. Plain C, for the limit pair and the C++
 * tools alike. */
#ifndef VELMORA_BENCH_MONOTONIC_CLOCK_H
#define VELMORA_BENCH_MONOTONIC_CLOCK_H

#ifdef _WIN32
#include "win32_bench.h"

static inline uint64_t monotonic_ns(void) { return win32_now_ns(); }
#else
#include <stdint.h>
#include <time.h>

static inline uint64_t monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}
#endif

#endif
