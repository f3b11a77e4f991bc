/* velmora-bench-limit: the receiving half of the limit pair. It takes the endpoint's
 * requests (24-byte header and data) over a Unix-domain socket and answers each with 4
 * bytes, and does nothing else: what it reaches is what the socket itself allows.
 *
 *   velmora-bench-limit --socket PATH [--many] [--latency] [--relay]
 *
 * Without --many it serves one connection at a time with blocking reads; with --many one
 * thread serves every connection through epoll, as a single window thread must. A round
 * ends when its last connection closes; the server then prints one JSON line (requests
 * served and, with --latency, the latency from the time stamped in each link to the
 * moment its request was read whole) and waits for the next round.
 *
 * --relay makes it the bare three-thread relay: the reading thread answers each request,
 * then hands it to a consumer thread under a lock and wakes that thread as the module
 * wakes its runtime thread (an eventfd that an epoll loop waits on, written once until the
 * consumer has taken what waits), and the consumer only counts what it takes. The round's
 * line then also says how many the consumer took and when it last took (CLOCK_MONOTONIC
 * nanoseconds, as the sender's times). */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "handoff.h"
#include "monotonic_clock.h"
#include "wire.h"

#define BUFFER_SIZE 65536
#define MAX_CONNECTIONS 64

struct connection {
  int fd;
  size_t have;
  uint8_t buffer[BUFFER_SIZE];
};

/* What the reading thread hands the consumer, under one lock. */
struct relay {
  pthread_mutex_t lock;
  unsigned long waiting;  /* handed over, not taken yet */
  unsigned long taken;    /* taken this round */
  uint64_t lastTaken;
  int held;               /* a wake-up is on its way: later hand-offs need none */
  int wake;               /* the eventfd */
};

struct round {
  unsigned long requests;
  int latency;
  double* samples;
  size_t sampleCount;
  size_t sampleCapacity;
  struct relay* relay;
};

/* After the answer, as the window thread does: hand over, and wake the consumer unless a
 * wake-up is already on its way. */
static void relay_hand_over(struct relay* relay) {
  pthread_mutex_lock(&relay->lock);
  ++relay->waiting;
  const int wake = !relay->held;
  relay->held = 1;
  pthread_mutex_unlock(&relay->lock);
  if (wake) {
    const uint64_t one = 1;
    while (write(relay->wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

static void* relay_consume(void* argument) {
  struct relay* relay = argument;
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event event = {.events = EPOLLIN};
  if (poller < 0 || epoll_ctl(poller, EPOLL_CTL_ADD, relay->wake, &event) != 0) exit(1);
  for (;;) {
    struct epoll_event ready;
    if (epoll_wait(poller, &ready, 1, -1) <= 0) continue;
    uint64_t count = 0;
    if (read(relay->wake, &count, sizeof count) < 0) continue;
    pthread_mutex_lock(&relay->lock);
    relay->taken += relay->waiting;
    relay->waiting = 0;
    relay->held = 0;
    relay->lastTaken = monotonic_ns();
    pthread_mutex_unlock(&relay->lock);
  }
  return NULL;
}

/* Waits until the consumer has taken every request of the round. */
static void relay_drain(struct relay* relay, unsigned long requests) {
  for (;;) {
    pthread_mutex_lock(&relay->lock);
    const int done = relay->taken >= requests;
    pthread_mutex_unlock(&relay->lock);
    if (done) return;
    const struct timespec pause = {0, 100000};
    nanosleep(&pause, NULL);
  }
}

static int fail(const char* what) {
  fprintf(stderr, "velmora-bench-limit: %s: %s\n", what, strerror(errno));
  return 1;
}

static void record_latency(struct round* round, const uint8_t* data, uint32_t size) {
  const uint64_t now = monotonic_ns();
  if (size < 2 * HANDOFF_LINK_LENGTH) return;
  uint64_t sent = 0;
  for (int i = 0; i < 20; ++i) sent = sent * 10 + (uint64_t)(data[2 * (HANDOFF_TIME_OFFSET + i)] - '0');
  if (round->sampleCount == round->sampleCapacity) {
    round->sampleCapacity = round->sampleCapacity ? 2 * round->sampleCapacity : 4096;
    round->samples = realloc(round->samples, round->sampleCapacity * sizeof(double));
    if (round->samples == NULL) exit(1);
  }
  round->samples[round->sampleCount++] = (double)(now - sent);
}

/* Answers every whole request in the buffer; -1 when the peer is to be dropped. */
static int serve_buffer(struct connection* c, struct round* round) {
  size_t at = 0;
  while (c->have - at >= WIRE_HEADER_SIZE) {
    const uint8_t* header = c->buffer + at;
    const uint32_t flags = wire_get_word(header + 16);
    const uint32_t dataSize = (flags & WIRE_DATA_PRESENT) ? wire_get_word(header + 20) : 0;
    if (dataSize > BUFFER_SIZE - WIRE_HEADER_SIZE) return -1;
    if (c->have - at < WIRE_HEADER_SIZE + dataSize) break;
    if (round->latency) record_latency(round, header + WIRE_HEADER_SIZE, dataSize);
    static const uint8_t reply[WIRE_REPLY_SIZE] = {0, 0, 0, 0};
    if (wire_write_all(c->fd, reply, sizeof reply) != 0) return -1;
    if (round->relay != NULL) relay_hand_over(round->relay);
    ++round->requests;
    at += WIRE_HEADER_SIZE + dataSize;
  }
  memmove(c->buffer, c->buffer + at, c->have - at);
  c->have -= at;
  return 0;
}

/* 0 while the peer is there, -1 once it is gone. */
static int serve_readable(struct connection* c, struct round* round) {
  const ssize_t got = recv(c->fd, c->buffer + c->have, BUFFER_SIZE - c->have, 0);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  if (got <= 0) return -1;
  c->have += (size_t)got;
  return serve_buffer(c, round);
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static void finish_round(struct round* round) {
  printf("{\"requests\":%lu", round->requests);
  if (round->relay != NULL) {
    struct relay* relay = round->relay;
    relay_drain(relay, round->requests);
    pthread_mutex_lock(&relay->lock);
    printf(",\"tasks\":%lu,\"last\":\"%llu\"", relay->taken,
           (unsigned long long)relay->lastTaken);
    relay->taken = 0;
    pthread_mutex_unlock(&relay->lock);
  }
  if (round->latency && round->sampleCount > 0) {
    qsort(round->samples, round->sampleCount, sizeof(double), compare);
    const size_t n = round->sampleCount;
    printf(",\"samples\":%zu,\"p50\":%.0f,\"p99\":%.0f,\"max\":%.0f", n,
           round->samples[(n - 1) / 2], round->samples[(size_t)((double)(n - 1) * 0.99)],
           round->samples[n - 1]);
  }
  printf("}\n");
  fflush(stdout);
  round->requests = 0;
  round->sampleCount = 0;
}

static int serve_one_at_a_time(int listener, struct round* round) {
  static struct connection c;
  for (;;) {
    c.fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (c.fd < 0) {
      if (errno == EINTR) continue;
      return fail("accept");
    }
    c.have = 0;
    while (serve_readable(&c, round) == 0) {
    }
    close(c.fd);
    finish_round(round);
  }
}

static int serve_many(int listener, struct round* round) {
  static struct connection connections[MAX_CONNECTIONS];
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) return fail("epoll_create1");
  struct epoll_event event = {.events = EPOLLIN, .data.ptr = NULL};
  if (epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event) != 0) return fail("epoll_ctl");
  for (int i = 0; i < MAX_CONNECTIONS; ++i) connections[i].fd = -1;
  int open = 0;
  for (;;) {
    struct epoll_event ready[MAX_CONNECTIONS + 1];
    const int count = epoll_wait(poller, ready, MAX_CONNECTIONS + 1, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail("epoll_wait");
    }
    for (int i = 0; i < count; ++i) {
      struct connection* c = ready[i].data.ptr;
      if (c == NULL) {
        const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        struct connection* slot = NULL;
        for (int k = 0; k < MAX_CONNECTIONS && slot == NULL; ++k) {
          if (connections[k].fd < 0) slot = &connections[k];
        }
        if (slot == NULL) {
          close(fd);
          continue;
        }
        slot->fd = fd;
        slot->have = 0;
        struct epoll_event watch = {.events = EPOLLIN, .data.ptr = slot};
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &watch);
        ++open;
        continue;
      }
      if (serve_readable(c, round) != 0) {
        epoll_ctl(poller, EPOLL_CTL_DEL, c->fd, NULL);
        close(c->fd);
        c->fd = -1;
        if (--open == 0) finish_round(round);
      }
    }
  }
}

int main(int argc, char** argv) {
  const char* socketPath = NULL;
  int many = 0;
  int relayWanted = 0;
  struct round round = {0};
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (strcmp(argv[i], "--many") == 0) {
      many = 1;
    } else if (strcmp(argv[i], "--latency") == 0) {
      round.latency = 1;
    } else if (strcmp(argv[i], "--relay") == 0) {
      relayWanted = 1;
    } else {
      fprintf(stderr, "usage: velmora-bench-limit --socket PATH [--many] [--latency] [--relay]\n");
      return 64;
    }
  }
  if (socketPath == NULL) {
    fprintf(stderr, "usage: velmora-bench-limit --socket PATH [--many] [--latency] [--relay]\n");
    return 64;
  }
  struct sockaddr_un address;
  int folder;
  if (wire_address(socketPath, &address, &folder) != 0) return fail("cannot reach the socket's folder");
  unlink(socketPath);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, (const struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 128) != 0) {
    return fail("cannot listen");
  }
  if (folder >= 0) close(folder);
  static struct relay relay = {.lock = PTHREAD_MUTEX_INITIALIZER};
  if (relayWanted) {
    pthread_t consumer;
    relay.wake = eventfd(0, EFD_CLOEXEC);
    if (relay.wake < 0 || pthread_create(&consumer, NULL, relay_consume, &relay) != 0) {
      return fail("cannot start the consumer thread");
    }
    round.relay = &relay;
  }
  printf("ready\n");
  fflush(stdout);
  return many ? serve_many(listener, &round) : serve_one_at_a_time(listener, &round);
}
