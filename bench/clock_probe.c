/* velmora-bench-clock: prints the bench's clock (CLOCK_MONOTONIC) and, for comparison,
 * CLOCK_BOOTTIME, in nanoseconds, so that run.js can see that process.hrtime reads the
 * first before it compares send times with callback times. */
#define _GNU_SOURCE /* O_PATH, for wire.h */
#include <stdio.h>

#include "wire.h"

int main(void) {
  struct timespec boot;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const unsigned long long monotonic = (unsigned long long)wire_now_ns();
  printf("%llu %llu\n", monotonic,
         (unsigned long long)boot.tv_sec * 1000000000ull + (unsigned long long)boot.tv_nsec);
  return 0;
}
