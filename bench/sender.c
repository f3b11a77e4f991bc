/* velmora-bench-sender: hands over links back to back over one connection, each send
 * waiting for its reply, and prints when it began and ended.
 *
 *   velmora-bench-sender --socket PATH --format wire|json --count N
 *                        [--sender S] [--gap-us G] [--wait-go]
 *
 * wire: the endpoint's request, WM_COPYDATA kind 1 with the link as UTF-16 (for the module
 * and for the limit pair alike); json: one line of the task as JSON for the peer. Both
 * answers are 4 bytes. --gap-us sleeps between a reply and the next send (0.5 to 1.5 times
 * G, so that the sends do not fall into step with anything), which leaves the host idle
 * when the next link comes. --wait-go connects, prints "ready" and waits for a line on
 * standard input, so that several senders start together. The result is one JSON line. */
#define _GNU_SOURCE /* O_PATH, for wire.h */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "handoff.h"
#include "wire.h"

enum format { formatWire, formatJson };

static int fail(const char* what) {
  fprintf(stderr, "velmora-bench-sender: %s\n", what);
  return 1;
}

static const char jsonHead[] = "{\"url\":\"";
static const char jsonTail[] =
    "\",\"cookie\":\"\",\"referer\":\"\",\"fileName\":\"\",\"browser\":\"ShellOpen\","
    "\"statClick\":\"Magnet\",\"specialType\":0}\n";

/* The request for one link; returns its size and where its time digits are. */
static size_t encode(enum format format, const char* link, uint8_t* out, size_t* timeAt,
                     size_t* timeStride) {
  if (format == formatWire) {
    const uint32_t dataSize = 2 * HANDOFF_LINK_LENGTH;
    wire_header(out, WIRE_WM_COPYDATA, 1, 0, 1, WIRE_DATA_PRESENT, dataSize);
    for (size_t i = 0; i < HANDOFF_LINK_LENGTH; ++i) {
      out[WIRE_HEADER_SIZE + 2 * i] = (uint8_t)link[i];
      out[WIRE_HEADER_SIZE + 2 * i + 1] = 0;
    }
    *timeAt = WIRE_HEADER_SIZE + 2 * HANDOFF_TIME_OFFSET;
    *timeStride = 2;
    return WIRE_HEADER_SIZE + dataSize;
  }
  size_t size = 0;
  memcpy(out, jsonHead, sizeof jsonHead - 1);
  size += sizeof jsonHead - 1;
  memcpy(out + size, link, HANDOFF_LINK_LENGTH);
  *timeAt = size + HANDOFF_TIME_OFFSET;
  *timeStride = 1;
  size += HANDOFF_LINK_LENGTH;
  memcpy(out + size, jsonTail, sizeof jsonTail - 1);
  return size + sizeof jsonTail - 1;
}

static void stamp(uint8_t* out, size_t timeAt, size_t stride, uint64_t time) {
  for (int i = 19; i >= 0; --i) {
    out[timeAt + (size_t)i * stride] = (uint8_t)('0' + time % 10);
    time /= 10;
  }
}

static void pause_for(uint32_t gapUs) {
  if (gapUs == 0) return;
  const uint64_t ns = (uint64_t)gapUs * 500 + (uint64_t)rand() % ((uint64_t)gapUs * 1000 + 1);
  struct timespec wait = {(time_t)(ns / 1000000000u), (long)(ns % 1000000000u)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

int main(int argc, char** argv) {
  const char* socketPath = NULL;
  enum format format = formatWire;
  unsigned long count = 0;
  unsigned long sender = 0;
  unsigned long gapUs = 0;
  int waitGo = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(arg, "--wait-go") == 0) {
      waitGo = 1;
      continue;
    }
    if (value == NULL) return fail("every option but --wait-go wants a value");
    ++i;
    if (strcmp(arg, "--socket") == 0) {
      socketPath = value;
    } else if (strcmp(arg, "--format") == 0) {
      if (strcmp(value, "wire") == 0) {
        format = formatWire;
      } else if (strcmp(value, "json") == 0) {
        format = formatJson;
      } else {
        return fail("--format wants wire or json");
      }
    } else if (strcmp(arg, "--count") == 0) {
      count = strtoul(value, NULL, 10);
    } else if (strcmp(arg, "--sender") == 0) {
      sender = strtoul(value, NULL, 10);
    } else if (strcmp(arg, "--gap-us") == 0) {
      gapUs = strtoul(value, NULL, 10);
    } else {
      return fail("unknown option");
    }
  }
  if (socketPath == NULL || count == 0 || sender > 999 || gapUs > 1000000) {
    return fail("usage: --socket PATH --format wire|json --count N [--sender S<1000] "
                "[--gap-us G] [--wait-go]");
  }
  srand((unsigned)(sender * 7919 + 1));

  const int fd = wire_connect(socketPath);
  if (fd < 0) return fail("cannot connect");
  if (waitGo) {
    printf("ready\n");
    fflush(stdout);
    char line[16];
    if (fgets(line, sizeof line, stdin) == NULL) return fail("no go");
  }

  uint8_t request[512];
  uint8_t reply[WIRE_REPLY_SIZE];
  char link[HANDOFF_LINK_LENGTH + 1];
  const uint64_t start = wire_now_ns();
  for (unsigned long n = 0; n < count; ++n) {
    size_t timeAt = 0;
    size_t stride = 0;
    handoff_link(link, (uint32_t)sender, (uint32_t)n, 0);
    const size_t size = encode(format, link, request, &timeAt, &stride);
    stamp(request, timeAt, stride, wire_now_ns());
    if (wire_write_all(fd, request, size) != 0) return fail("send failed");
    if (wire_read_all(fd, reply, sizeof reply) != 0) return fail("no reply");
    pause_for((uint32_t)gapUs);
  }
  const uint64_t end = wire_now_ns();
  close(fd);
  printf("{\"sender\":%lu,\"count\":%lu,\"start\":\"%llu\",\"end\":\"%llu\"}\n", sender, count,
         (unsigned long long)start, (unsigned long long)end);
  return 0;
}
