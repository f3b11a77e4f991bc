/* The receiving side of the endpoint's wire format (docs/posix-endpoint.md) for the limit
 * server, which reads it on its own so that it measures the socket and nothing of the
 * module: the header's fields, the socket's address and whole writes. The senders write the
 * requests with the product's own client. Plain C, so the limit pair stays free of C++; a C
 * file that includes it defines _GNU_SOURCE first (O_PATH). */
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
#include <unistd.h>

#define WIRE_HEADER_SIZE 24
#define WIRE_REPLY_SIZE 4
#define WIRE_DATA_PRESENT 1u

static inline uint32_t wire_get_word(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* The address of the socket at `path`, as the window and its senders make it: a socket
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

#endif
