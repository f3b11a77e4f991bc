/* velmora-bench-clock: prints the bench's clock (CLOCK_MONOTONIC) and, for comparison,
 * CLOCK_BOOTTIME, in nanoseconds, so that run.js can see that process.hrtime reads the
 * first before it compares send times with callback times. */
#include <stdio.h>

#include "monotonic_clock.h"

int main(void) {
  struct timespec boot;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const unsigned long long monotonic = (unsigned long long)monotonic_ns();
  printf("%llu %llu\n", monotonic,
         (unsigned long long)boot.tv_sec * 1000000000ull + (unsigned long long)boot.tv_nsec);
  return 0;
}
