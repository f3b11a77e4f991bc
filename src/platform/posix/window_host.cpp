// The stand-in's background window: a thread that serves a Unix-domain socket and hands
// each complete request to the window procedure, one at a time, in the order in which the
// requests complete, answering each only after the procedure has returned.
#include "platform/window_host.h"

#include <fcntl.h>
#include <poll.h>
#ifdef VELMORA_BENCH_IDLE_YIELD_SWITCH
#include <sched.h>
#endif
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "platform/little_endian.h"
#include "platform/posix/endpoint_path.h"
#include "platform/posix/endpoint_request.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/socket_io.h"

namespace velmora::platform {

namespace {

using Clock = std::chrono::steady_clock;
using posix::EndpointRequest;
using posix::ParseStatus;
using posix::RequestParser;

// Above this many connections one of them makes room for the newcomer.
constexpr std::size_t maxConnections = 512;
// The bytes of unfinished requests held across all connections. Past it the window reads,
// of the connections that hold smallRequestBytes or more, only the one whose request began
// first among those with bytes waiting: large senders finish one after another instead of
// starving each other. One that holds less is still read, so a small request is never held
// up. The most held is then maxBufferedBytes, plus one request and, for each connection,
// one read (readSize, what it read past its last request) and smallRequestBytes.
constexpr std::size_t maxBufferedBytes = 256u * 1024 * 1024;
constexpr std::size_t smallRequestBytes = 128u * 1024;
// How long looking for a window waits for one whose listen queue is full. Such a window
// exists, its thread stuck, as FindWindowW finds a window whose thread is hung.
constexpr auto probeWait = std::chrono::milliseconds(500);
// The idle work waits while more requests are ready at once, so that a sender that hands
// over one request after another wakes the script once for many of them (on one CPU it
// would otherwise wake it for each, and pay for the switches). It waits at most this long.
constexpr auto idleDeferral = std::chrono::microseconds(250);

struct Connection {
  explicit Connection(CopyDataLimit limit) : parser(limit) {}
  int fd = -1;
  RequestParser parser;
  Clock::time_point arrived;
  Clock::time_point requestBegan;  // of the request under way
  Clock::time_point deadline;
  std::vector<std::uint8_t> unsent;  // replies the peer has not taken yet
  // Read past the end of the last request: the peer's next requests, for the next rounds,
  // from earlyFrom on (an offset, so that taking a request from the front copies nothing).
  std::vector<std::uint8_t> early;
  std::size_t earlyFrom = 0;
  bool hasEarly() const { return earlyFrom < early.size(); }
  // A request read early is served once the replies before it are taken, as the socket is.
  bool earlyReady() const { return hasEarly() && unsent.empty(); }
};

constexpr std::size_t readSize = 64 * 1024;

}  // namespace

struct WindowThread {
  std::string path;
  int listener = -1;
  dev_t device = 0;
  ino_t inode = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  // Held back for the moment the process runs out of descriptors.
  int spare = -1;
  WindowHooks hooks;
  std::thread thread;
  std::vector<std::unique_ptr<Connection>> connections;
};

namespace {

void closeConnection(WindowThread& window, std::size_t index) {
  close(window.connections[index]->fd);
  window.connections.erase(window.connections.begin() + static_cast<std::ptrdiff_t>(index));
}

// Makes room: the connection that came first among those in no request, so that a sender
// at work keeps its connection; only when every one is in a request, the one whose request
// began first.
void closeToMakeRoom(WindowThread& window) {
  const auto chosen = std::min_element(
      window.connections.begin(), window.connections.end(), [](const auto& a, const auto& b) {
        const bool aBusy = a->parser.midRequest();
        const bool bBusy = b->parser.midRequest();
        if (aBusy != bBusy) return !aBusy;
        return aBusy ? a->deadline < b->deadline : a->arrived < b->arrived;
      });
  closeConnection(window, static_cast<std::size_t>(chosen - window.connections.begin()));
}

// Which connections are held back: once the unfinished requests hold maxBufferedBytes,
// every one that holds smallRequestBytes or more. Of those, only the one whose request
// began first among those with bytes waiting is read, so that large senders finish one
// after another, and a stalled one (with nothing to read) holds none of them up.
void findHeldBack(const WindowThread& window, std::vector<bool>& held) {
  held.assign(window.connections.size(), false);
  std::size_t total = 0;
  for (const auto& connection : window.connections) total += connection->parser.buffered();
  if (total < maxBufferedBytes) return;
  for (std::size_t i = 0; i < held.size(); ++i) {
    held[i] = window.connections[i]->parser.buffered() >= smallRequestBytes;
  }
}

// Of the held-back connections that have bytes waiting, the one whose request began first;
// none when there is no such connection.
std::size_t heldToRead(const WindowThread& window, const std::vector<bool>& held,
                       const std::vector<pollfd>& polled) {
  std::size_t chosen = held.size();
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!held[i] || (polled[i + 2].revents & POLLIN) == 0) continue;
    if (chosen == held.size() ||
        window.connections[i]->requestBegan < window.connections[chosen]->requestBegan) {
      chosen = i;
    }
  }
  return chosen;
}

bool sendPending(Connection& connection) {
  while (!connection.unsent.empty()) {
    const ssize_t sent = send(connection.fd, connection.unsent.data(), connection.unsent.size(),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    connection.unsent.erase(connection.unsent.begin(), connection.unsent.begin() + sent);
  }
  return true;
}

void handleRequest(WindowThread& window, Connection& connection, EndpointRequest request) {
  WindowMessage message;
  message.message = request.message;
  message.wParam = request.wParam;
  message.lParam = request.lParam;
  CopyData copyData;
  if (request.message == copyDataMessage) {
    static const std::uint8_t noBytes = 0;
    copyData.dwData = request.dwData;
    copyData.size = static_cast<std::uint32_t>(request.data.size());
    copyData.data = request.hasData ? (request.data.empty() ? &noBytes : request.data.data())
                                    : nullptr;
    message.copyData = &copyData;
  }
  // Data over its kind's limit was not kept: FALSE, not processed, as the window says of it.
  // Otherwise the procedure's answer, and the default window procedure's, 0, where it
  // gives none.
  std::intptr_t answer = 0;
  if (!request.overLimit) answer = window.hooks.procedure(window.hooks.context, message).value_or(0);
  std::uint8_t reply[posix::replySize];
  storeLe32(reply, static_cast<std::uint32_t>(answer));
  connection.unsent.insert(connection.unsent.end(), reply, reply + sizeof reply);
}

// Takes from the peer's bytes at most up to the end of one request, and handles that
// request once it is whole; false when the connection is to be closed. What the peer sent
// after it waits for the next round, so a peer that never stops sending cannot keep the
// window thread from the other connections.
bool serveReadable(WindowThread& window, Connection& connection, Clock::time_point now) {
  std::uint8_t buffer[readSize];
  const bool early = connection.hasEarly();
  const std::uint8_t* bytes = connection.early.data() + connection.earlyFrom;
  std::size_t size = connection.early.size() - connection.earlyFrom;
  if (!early) {
    ssize_t got = 0;
    do {
      got = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    bytes = buffer;
    size = static_cast<std::size_t>(got);
  }

  const bool wasIdle = !connection.parser.midRequest();
  std::size_t consumed = 0;
  const ParseStatus status = connection.parser.feed(bytes, size, consumed);
  // The requests before a malformed one have had their answers in rounds of their own.
  if (status == ParseStatus::malformed) return false;
  if (early) {
    connection.earlyFrom += consumed;
    if (!connection.hasEarly()) {
      connection.early.clear();
      connection.earlyFrom = 0;
    }
  } else {
    connection.early.assign(bytes + consumed, bytes + size);
  }

  if (wasIdle && consumed > 0) {
    connection.requestBegan = now;
    connection.deadline = connection.requestBegan + window.hooks.timeouts.requestTimeout;
  }
  if (status == ParseStatus::ready) {
    handleRequest(window, connection, connection.parser.take());
    connection.deadline = Clock::now() + window.hooks.timeouts.requestTimeout;
  }
  // A peer that does not take its replies is polled for them, not read, until it does.
  return sendPending(connection);
}

// Serves a readable connection; without memory for its work the connection is closed and
// the window goes on serving the others.
bool serveConnection(WindowThread& window, Connection& connection, Clock::time_point now) {
  try {
    return serveReadable(window, connection, now);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Answers a connection that the window cannot take with the turned-away notice, unread,
// and closes it. The notice fits any socket's buffer, so the send never waits.
void turnAway(int fd) {
  std::uint8_t notice[posix::turnedAwaySize];
  storeLe32(notice, 0);
  storeLe32(notice + posix::replySize, posix::turnedAwayWord);
  while (send(fd, notice, sizeof notice, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  close(fd);
}

void acceptConnections(WindowThread& window) {
  for (;;) {
    const int fd = accept4(window.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno != EMFILE && errno != ENFILE) return;
      // Out of descriptors, accept fails whether or not a newcomer waits: only one that
      // waits is made room for, or the connections just taken would be closed for nothing.
      pollfd listener{window.listener, POLLIN, 0};
      if (poll(&listener, 1, 0) <= 0 || (listener.revents & POLLIN) == 0) return;
      // A connection makes room.
      if (!window.connections.empty()) {
        closeToMakeRoom(window);
        continue;
      }
      // None of them is ours: turn the newcomer away with the spare descriptor, telling it
      // why, or the listener would stay readable and the loop would spin.
      if (window.spare < 0) return;
      close(window.spare);
      const int refused = accept4(window.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (refused >= 0) turnAway(refused);
      window.spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
      return;
    }
    if (!posix::peerIsThisUser(fd)) {
      close(fd);
      continue;
    }
    if (window.connections.size() >= maxConnections) closeToMakeRoom(window);
    try {
      auto connection = std::make_unique<Connection>(window.hooks.copyDataLimit);
      connection->fd = fd;
      connection->arrived = Clock::now();
      connection->deadline = connection->arrived + window.hooks.timeouts.requestTimeout;
      window.connections.push_back(std::move(connection));
    } catch (const std::bad_alloc&) {
      // No memory for one more connection: turned away, as when out of descriptors.
      turnAway(fd);
    }
  }
}

void runLoop(WindowThread& window) {
  // Kept across rounds: the loop's own bookkeeping allocates nothing a round.
  std::vector<pollfd> polled;
  std::vector<bool> held;
  std::vector<bool> keep;
  // Rounds have been served since the idle work last ran, the first of them at idleSince.
  bool idleDue = false;
  Clock::time_point idleSince;
#ifdef VELMORA_BENCH_IDLE_YIELD_SWITCH
  const bool idleYield = std::getenv("VELMORA_BENCH_IDLE_YIELD") != nullptr;
#endif
  const auto runIdle = [&] {
    idleDue = false;
    if (window.hooks.idle != nullptr) window.hooks.idle(window.hooks.context);
  };
  for (;;) {
    polled.clear();
    polled.push_back({window.wakeRead, POLLIN, 0});
    polled.push_back({window.listener, POLLIN, 0});
    Clock::time_point nearest = Clock::time_point::max();
    findHeldBack(window, held);
    // A connection with a request read early is served whether or not more has come, and
    // counts as ready.
    bool earlyToServe = false;
    for (std::size_t i = 0; i < window.connections.size(); ++i) {
      const Connection& connection = *window.connections[i];
      const short events = !connection.unsent.empty() ? POLLOUT : short{POLLIN};
      polled.push_back({connection.fd, events, 0});
      nearest = std::min(nearest, connection.deadline);
      earlyToServe = earlyToServe || (connection.earlyReady() && !held[i]);
    }
    int timeoutMs = -1;
    if (earlyToServe) {
      timeoutMs = 0;
    } else if (nearest != Clock::time_point::max()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
      timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
    }
    // With idle work due, a first look that does not wait: the work runs once nothing is
    // ready, or once it has waited long enough.
    int ready = 0;
    bool seenReady = false;
    if (idleDue) {
      ready = poll(polled.data(), polled.size(), 0);
#ifdef VELMORA_BENCH_IDLE_YIELD_SWITCH
      // The bench's build can give the CPU away once here, to measure what that costs: on
      // a busy CPU a yield waits out the other threads' slices (milliseconds), so the
      // module gives nothing away and wakes the script as soon as nothing is ready.
      if (idleYield && ready == 0 && !earlyToServe) {
        sched_yield();
        ready = poll(polled.data(), polled.size(), 0);
      }
#endif
      seenReady = ready > 0 || earlyToServe;
      if (!seenReady || Clock::now() - idleSince >= idleDeferral) runIdle();
    }
    if (!seenReady) ready = poll(polled.data(), polled.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return;
    if (polled[0].revents != 0) return;  // asked to stop

    // Connections are served in the order they were polled; the ones accepted below are
    // polled next time round.
    const std::size_t polledConnections = polled.size() - 2;
    keep.assign(polledConnections, true);
    const std::size_t heldRead = heldToRead(window, held, polled);
    if (heldRead < held.size()) held[heldRead] = false;
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < polledConnections; ++i) {
      Connection& connection = *window.connections[i];
      const short revents = polled[i + 2].revents;
      if (revents & POLLOUT) {
        // Bytes that came while the replies waited are read at the next round.
        keep[i] = sendPending(connection);
      } else if (held[i] && (revents & (POLLHUP | POLLERR))) {
        // A held-back peer that is gone can never be answered.
        keep[i] = false;
      } else if (!held[i] &&
                 ((revents & (POLLIN | POLLHUP | POLLERR)) || connection.earlyReady())) {
        keep[i] = serveConnection(window, connection, now);
      } else if (now >= connection.deadline) {
        keep[i] = false;
      }
    }
    for (std::size_t i = polledConnections; i-- > 0;) {
      if (!keep[i]) closeConnection(window, i);
    }
    // The round's answers are on their way: the senders need not wait for the idle work.
    if (!idleDue) {
      idleDue = true;
      idleSince = now;
    }
    if (polled[1].revents & POLLIN) acceptConnections(window);
  }
}

// Binds the endpoint. Run under the cross-process lock, once no live window answers there.
// On failure `failure` says why.
bool bindEndpoint(WindowThread& window, std::string& failure) {
  posix::EndpointAddress endpoint;
  if (!posix::makeEndpointAddress(window.path, endpoint)) {
    failure = posix::describeErrno("cannot open the folder of " + window.path);
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure = posix::describeErrno("cannot make a Unix-domain socket");
    return false;
  }
  // What is left at the path is a stale socket of an ended process.
  struct stat info {};
  if (lstat(window.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(window.path.c_str());
  const auto* address = reinterpret_cast<const sockaddr*>(&endpoint.address);
  if (bind(fd, address, sizeof endpoint.address) != 0 || listen(fd, SOMAXCONN) != 0 ||
      lstat(window.path.c_str(), &info) != 0) {
    failure = posix::describeErrno("cannot listen at " + window.path);
    close(fd);
    return false;
  }
  window.listener = fd;
  window.device = info.st_dev;
  window.inode = info.st_ino;
  return true;
}

// Removes the socket file if it is still this window's.
void removeEndpoint(const std::string& path, dev_t device, ino_t inode) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
    unlink(path.c_str());
  }
}

// The endpoints of this process's windows, for the exit-time hook: process.exit() and an
// uncaught exception end the process through exit() without the runtime's cleanup, which
// would stop the windows, and a socket file left behind would be found as a window.
struct LiveEndpoint {
  std::string path;
  dev_t device;
  ino_t inode;
};
std::mutex liveEndpointsLock;
std::vector<LiveEndpoint>* liveEndpoints = nullptr;  // never freed: exit may run at any time

void removeLiveEndpointsAtExit() {
  std::lock_guard<std::mutex> guard(liveEndpointsLock);
  for (const LiveEndpoint& endpoint : *liveEndpoints) {
    removeEndpoint(endpoint.path, endpoint.device, endpoint.inode);
  }
  liveEndpoints->clear();
}

void addLiveEndpoint(const WindowThread& window) {
  std::lock_guard<std::mutex> guard(liveEndpointsLock);
  if (liveEndpoints == nullptr) {
    liveEndpoints = new std::vector<LiveEndpoint>;
    std::atexit(removeLiveEndpointsAtExit);
  }
  liveEndpoints->push_back({window.path, window.device, window.inode});
}

void dropLiveEndpoint(const WindowThread& window) {
  std::lock_guard<std::mutex> guard(liveEndpointsLock);
  if (liveEndpoints == nullptr) return;
  std::erase_if(*liveEndpoints, [&](const LiveEndpoint& endpoint) {
    return endpoint.device == window.device && endpoint.inode == window.inode &&
           endpoint.path == window.path;
  });
}

// Whether a window answers at the path: one that takes the connection, or one that is
// bound but does not take it within probeWait.
bool endpointAnswers(const std::string& path) {
  posix::ConnectOutcome outcome = posix::ConnectOutcome::absent;
  const int fd = posix::connectEndpoint(path, probeWait, outcome);
  if (fd >= 0) close(fd);
  return outcome != posix::ConnectOutcome::absent;
}

// Takes the lock within `wait`; false when another process holds it that long.
bool lockWithin(int fd, Clock::duration wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool createWindow(WindowThread& window, std::string& failure) {
  // Looking for a window and making one are one step across processes, under a lock that
  // is waited for briefly only: a process that holds it must not deny the window. Without
  // it the start goes on as one that found no lock would: look, then create.
  const std::string lockPath = window.path + ".lock";
  const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd >= 0) lockWithin(lockFd, window.hooks.timeouts.creationLockWait);
  const bool created = !endpointAnswers(window.path) && bindEndpoint(window, failure);
  if (lockFd >= 0) close(lockFd);
  return created;
}

}  // namespace

bool findWindow(std::u16string_view className, std::u16string_view title) {
  const std::optional<std::string> path = posix::endpointPath(className, title, false);
  return path && endpointAnswers(*path);
}

WindowThread* startWindowThread(std::u16string_view className, std::u16string_view title,
                                const WindowHooks& hooks, WindowHandle* createdWindow,
                                std::string* failure) {
  *createdWindow = 0;
  std::string whyNot;
  std::optional<std::string> path = posix::endpointPath(className, title, true, &whyNot);
  if (!path) {
    if (failure) *failure = whyNot;
    return nullptr;
  }
  auto window = std::make_unique<WindowThread>();
  window->path = std::move(*path);
  window->hooks = hooks;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (failure) *failure = posix::describeErrno("cannot make the window thread's pipe");
    return nullptr;
  }
  window->wakeRead = wake[0];
  window->wakeWrite = wake[1];

  std::mutex mutex;
  std::condition_variable started;
  bool done = false;
  bool created = false;
  WindowThread* raw = window.get();
  raw->thread = std::thread([raw, &mutex, &started, &done, &created, &whyNot] {
    const bool ok = createWindow(*raw, whyNot);
    if (ok) addLiveEndpoint(*raw);
    {
      // Notified under the lock: the starter may return, and its condition variable go,
      // as soon as it sees `done`.
      std::lock_guard<std::mutex> guard(mutex);
      created = ok;
      done = true;
      started.notify_one();
    }
    if (!ok) return;
    raw->spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    runLoop(*raw);
    for (const auto& connection : raw->connections) close(connection->fd);
    raw->connections.clear();
    dropLiveEndpoint(*raw);
    removeEndpoint(raw->path, raw->device, raw->inode);
    close(raw->listener);
    if (raw->spare >= 0) close(raw->spare);
  });
  {
    std::unique_lock<std::mutex> guard(mutex);
    started.wait(guard, [&] { return done; });
  }
  if (!created) {
    if (failure) *failure = whyNot;
    raw->thread.join();
    close(raw->wakeRead);
    close(raw->wakeWrite);
    return nullptr;
  }
  *createdWindow = static_cast<WindowHandle>(raw->listener);
  return window.release();
}

void stopWindowThread(WindowThread* window) {
  const char stop = 1;
  while (write(window->wakeWrite, &stop, 1) < 0 && errno == EINTR) {
  }
  window->thread.join();
  close(window->wakeRead);
  close(window->wakeWrite);
  delete window;
}

}  // namespace velmora::platform
