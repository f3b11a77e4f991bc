/* What the bench programs share: the endpoint's wire format (docs/posix-endpoint.md), a
 * Unix-domain socket client, exact reads and writes, and the clock that both the senders
 * and the script's process.hrtime read. Plain C, so the limit pair stays free of C++; a C file
 * that includes it defines _GNU_SOURCE first (O_PATH). */
#ifndef VELMORA_BENCH_WIRE_H
#define VELMORA_BENCH_WIRE_H

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define WIRE_HEADER_SIZE 24
#define WIRE_REPLY_SIZE 4
#define WIRE_WM_COPYDATA 0x004Au
#define WIRE_SHARED_TASK_DATA 0x2418u
#define WIRE_DATA_PRESENT 1u

/* The clock of every timestamp in the bench. libuv's uv_hrtime, behind process.hrtime,
 * reads the same one on Linux; run.js checks that before it trusts a latency. */
static inline uint64_t wire_now_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

static inline void wire_put_word(uint8_t* at, uint32_t word) {
  at[0] = (uint8_t)word;
  at[1] = (uint8_t)(word >> 8);
  at[2] = (uint8_t)(word >> 16);
  at[3] = (uint8_t)(word >> 24);
}

static inline uint32_t wire_get_word(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* message, wParam, lParam, dwData, flags, cbData. */
static inline void wire_header(uint8_t* out, uint32_t message, uint32_t wParam, uint32_t lParam,
                               uint32_t dwData, uint32_t flags, uint32_t cbData) {
  wire_put_word(out, message);
  wire_put_word(out + 4, wParam);
  wire_put_word(out + 8, lParam);
  wire_put_word(out + 12, dwData);
  wire_put_word(out + 16, flags);
  wire_put_word(out + 20, cbData);
}

/* The address of the endpoint at `path`, as the window and its senders make it: a socket
 * address holds 107 bytes of path, so a longer one is reached through its folder, opened
 * here, as /proc/self/fd/N/NAME. *folder is that descriptor (-1 when none was needed), to
 * be closed once the bind or connect is done. 0 on success, -1 with errno set. */
static inline int wire_address(const char* path, struct sockaddr_un* address, int* folder) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  *folder = -1;
  const size_t length = strlen(path);
  if (length < sizeof address->sun_path) {
    memcpy(address->sun_path, path, length + 1);
    return 0;
  }
  const char* slash = strrchr(path, '/');
  if (slash == NULL || slash == path || (size_t)(slash - path) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char parent[PATH_MAX];
  memcpy(parent, path, (size_t)(slash - path));
  parent[slash - path] = '\0';
  *folder = open(parent, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (*folder < 0) return -1;
  const int written = snprintf(address->sun_path, sizeof address->sun_path, "/proc/self/fd/%d%s",
                               *folder, slash);
  if (written < 0 || (size_t)written >= sizeof address->sun_path) {
    close(*folder);
    *folder = -1;
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

/* A connected stream socket, or -1. */
static inline int wire_connect(const char* path) {
  struct sockaddr_un address;
  int folder;
  if (wire_address(path, &address, &folder) != 0) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  while (fd >= 0 && connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    fd = -1;
  }
  if (folder >= 0) close(folder);
  return fd;
}

/* 0 when every byte went out. */
static inline int wire_write_all(int fd, const void* bytes, size_t size) {
  const uint8_t* at = (const uint8_t*)bytes;
  while (size > 0) {
    ssize_t put = send(fd, at, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    at += put;
    size -= (size_t)put;
  }
  return 0;
}

/* 0 when exactly `size` bytes came; -1 on error or end of stream. */
static inline int wire_read_all(int fd, void* bytes, size_t size) {
  uint8_t* at = (uint8_t*)bytes;
  while (size > 0) {
    ssize_t got = recv(fd, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    at += got;
    size -= (size_t)got;
  }
  return 0;
}

#endif
