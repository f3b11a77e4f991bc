/* The link that every bench sender hands over, the same for the module, the limit pair and
 * the JSON peer. It is ASCII and of fixed length, so each field sits at a fixed place:
 *
 *   magnet:?xt=urn:btih:<40 hex>&dn=velmora-bench&s=<3 digits>&n=<10 digits>&t=<20 digits>
 *
 * s is the sender, n its hand-off number, t the CLOCK_MONOTONIC nanoseconds just before the
 * send. The 40 hex digits are a check over s and n (host.js recomputes it), so a delivered
 * link that mixes two hand-offs is told from a whole one. */
#ifndef VELMORA_BENCH_HANDOFF_H
#define VELMORA_BENCH_HANDOFF_H

#include <stdint.h>
#include <stdio.h>

#define HANDOFF_LINK_LENGTH 119
#define HANDOFF_TIME_OFFSET (HANDOFF_LINK_LENGTH - 20)

static inline uint32_t handoff_mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

/* Writes the link (HANDOFF_LINK_LENGTH characters and a NUL) into `out`. */
static inline void handoff_link(char* out, uint32_t sender, uint32_t number, uint64_t time) {
  char check[41];
  for (uint32_t k = 0; k < 5; ++k) {
    snprintf(check + 8 * k, 9, "%08x",
             handoff_mix(sender * 0x9E3779B1u + number + k * 0x632BE5ABu));
  }
  snprintf(out, HANDOFF_LINK_LENGTH + 1,
           "magnet:?xt=urn:btih:%s&dn=velmora-bench&s=%03u&n=%010u&t=%020llu", check,
           (unsigned)(sender % 1000), (unsigned)number, (unsigned long long)time);
}

#endif
