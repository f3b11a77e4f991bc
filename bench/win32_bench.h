/* What the Windows bench programs share: the clock, in nanoseconds of the performance
 * counter, which is also what process.hrtime reads in the Windows Node, so the sender's
 * times and the host's callback times can be compared. */
#ifndef VELMORA_BENCH_WIN32_BENCH_H
#define VELMORA_BENCH_WIN32_BENCH_H

#include <windows.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static inline uint64_t win32_now_ns(void) {
  static LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const uint64_t ticks = (uint64_t)now.QuadPart;
  const uint64_t perSecond = (uint64_t)frequency.QuadPart;
  /* Whole seconds and the rest apart: ticks * 1e9 alone would overflow within hours. */
  return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

/* A wide copy of an ASCII argument (the bench's class names and titles are ASCII); the
 * caller frees it. */
static inline wchar_t* widen(const char* text) {
  const size_t length = strlen(text);
  wchar_t* wide = (wchar_t*)calloc(length + 1, sizeof *wide);
  if (wide == NULL) return NULL;
  for (size_t i = 0; i < length; ++i) wide[i] = (wchar_t)(unsigned char)text[i];
  return wide;
}

#endif
