// Linked into the Linux prebuild only (see cmake/glibc_baseline.cmake): keeps the module loadable
// on glibc 2.17, the oldest C library the official Node builds run on, although this
// machine's glibc is newer and libstdc++ and libgcc are linked in statically.
//
// Three kinds of symbol would otherwise name a newer glibc:
//   - functions whose default version moved past 2.17 while an old version stays (the
//     pthread and shm functions, which glibc 2.34 moved from libpthread and librt into
//     libc): the link wraps each (--wrap) and the wrapper calls the old version by name.
//     An older glibc defines that version in libpthread or librt, which the module names
//     as dependencies; lookup goes by version name, so it is found there.
//   - stat, fstat, lstat and fstatat, which before 2.33 were the inline wrappers of __xstat
//     and its kin: the wrappers here call those.
//   - symbols with no old version at all (getentropy, arc4random, __libc_single_threaded,
//     _dl_find_object, and pthread_cond_clockwait, which a wait on the steady clock calls):
//     defined here, hidden, for the static libstdc++ and libgcc and for the module's own
//     timed waits.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define HIDDEN __attribute__((visibility("hidden")))

// The old version of NAME, called as old_NAME.
#define OLD_VERSION(name) __asm__(".symver old_" #name "," #name "@GLIBC_2.2.5")
#define OLD_VERSION_AT(name, version) __asm__(".symver old_" #name "," #name "@" version)

OLD_VERSION(pthread_create);
OLD_VERSION(pthread_detach);
OLD_VERSION(pthread_join);
OLD_VERSION(pthread_once);
OLD_VERSION(pthread_key_create);
OLD_VERSION(pthread_key_delete);
OLD_VERSION(pthread_getspecific);
OLD_VERSION(pthread_setspecific);
OLD_VERSION(__pthread_key_create);
OLD_VERSION(pthread_sigmask);
OLD_VERSION(shm_open);
OLD_VERSION(shm_unlink);
OLD_VERSION(__xstat);
OLD_VERSION(__fxstat);
OLD_VERSION(__lxstat);
OLD_VERSION_AT(__fxstatat, "GLIBC_2.4");

int old_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int old_pthread_detach(pthread_t);
int old_pthread_join(pthread_t, void**);
int old_pthread_once(pthread_once_t*, void (*)(void));
int old_pthread_key_create(pthread_key_t*, void (*)(void*));
int old_pthread_key_delete(pthread_key_t);
void* old_pthread_getspecific(pthread_key_t);
int old_pthread_setspecific(pthread_key_t, const void*);
int old___pthread_key_create(pthread_key_t*, void (*)(void*));
int old_pthread_sigmask(int, const sigset_t*, sigset_t*);
int old_shm_open(const char*, int, mode_t);
int old_shm_unlink(const char*);
int old___xstat(int, const char*, struct stat*);
int old___fxstat(int, int, struct stat*);
int old___lxstat(int, const char*, struct stat*);
int old___fxstatat(int, int, const char*, struct stat*, int);

HIDDEN int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                 void* (*start)(void*), void* argument) {
  return old_pthread_create(thread, attributes, start, argument);
}
HIDDEN int __wrap_pthread_detach(pthread_t thread) { return old_pthread_detach(thread); }
HIDDEN int __wrap_pthread_join(pthread_t thread, void** result) {
  return old_pthread_join(thread, result);
}
HIDDEN int __wrap_pthread_once(pthread_once_t* once, void (*run)(void)) {
  return old_pthread_once(once, run);
}
HIDDEN int __wrap_pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
  return old_pthread_key_create(key, destroy);
}
HIDDEN int __wrap_pthread_key_delete(pthread_key_t key) { return old_pthread_key_delete(key); }
HIDDEN void* __wrap_pthread_getspecific(pthread_key_t key) {
  return old_pthread_getspecific(key);
}
HIDDEN int __wrap_pthread_setspecific(pthread_key_t key, const void* value) {
  return old_pthread_setspecific(key, value);
}
// libstdc++ refers to it weakly to tell whether threads are in use; they always are here.
HIDDEN int __wrap___pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
  return old___pthread_key_create(key, destroy);
}
HIDDEN int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* previous) {
  return old_pthread_sigmask(how, set, previous);
}
HIDDEN int __wrap_shm_open(const char* name, int flags, mode_t mode) {
  return old_shm_open(name, flags, mode);
}
HIDDEN int __wrap_shm_unlink(const char* name) { return old_shm_unlink(name); }

// The version of struct stat that x86-64 glibc has always had.
enum { statVersion = 1 };
HIDDEN int __wrap_stat(const char* path, struct stat* status) {
  return old___xstat(statVersion, path, status);
}
HIDDEN int __wrap_fstat(int fd, struct stat* status) {
  return old___fxstat(statVersion, fd, status);
}
HIDDEN int __wrap_lstat(const char* path, struct stat* status) {
  return old___lxstat(statVersion, path, status);
}
HIDDEN int __wrap_fstatat(int folder, const char* path, struct stat* status, int flags) {
  return old___fxstatat(statVersion, folder, path, status, flags);
}

// A wait until a deadline of the given clock (glibc 2.30), as the older timed wait on the
// real-time clock: the monotonic deadline becomes the real-time moment as far away.
HIDDEN int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  clockid_t clock, const struct timespec* deadline) {
  if (clock != CLOCK_REALTIME && clock != CLOCK_MONOTONIC) return EINVAL;
  struct timespec until = *deadline;
  if (clock == CLOCK_MONOTONIC) {
    struct timespec monotonic;
    struct timespec real;
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    clock_gettime(CLOCK_REALTIME, &real);
    long long left = (long long)(deadline->tv_sec - monotonic.tv_sec) * 1000000000LL +
                     (deadline->tv_nsec - monotonic.tv_nsec);
    if (left < 0) left = 0;
    long long at = (long long)real.tv_nsec + left % 1000000000LL;
    until.tv_sec = real.tv_sec + (time_t)(left / 1000000000LL) + (time_t)(at / 1000000000LL);
    until.tv_nsec = (long)(at % 1000000000LL);
  }
  return pthread_cond_timedwait(condition, mutex, &until);
}

// 0: "more than one thread may run", which is always true for this module and always safe.
HIDDEN char __libc_single_threaded = 0;

// std::random_device's entropy. The getrandom call needs Linux 3.17; older kernels read
// /dev/urandom.
HIDDEN int getentropy(void* buffer, size_t length) {
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  unsigned char* bytes = (unsigned char*)buffer;
  size_t got = 0;
  while (got < length) {
    long n = syscall(SYS_getrandom, bytes + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  if (got == length) return 0;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (got < length) {
    ssize_t n = read(fd, bytes + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (got == length) return 0;
  errno = EIO;
  return -1;
}

HIDDEN uint32_t arc4random(void) {
  uint32_t value = 0;
  if (getentropy(&value, sizeof value) != 0) value = (uint32_t)getpid() * 2654435761u;
  return value;
}

// The static libgcc's unwinder asks this for the loaded object around an address and
// its exception-handling frame table; dl_iterate_phdr tells the same on every glibc.
struct FindRequest {
  uintptr_t address;
  struct dl_find_object* result;
  int found;
};

static int visitObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct FindRequest* request = (struct FindRequest*)data;
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  int holds = 0;
  void* frames = NULL;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment->p_vaddr;
    if (segment->p_type == PT_LOAD) {
      const uintptr_t end = start + segment->p_memsz;
      if (request->address >= start && request->address < end) holds = 1;
      if (start < low) low = start;
      if (end > high) high = end;
    } else if (segment->p_type == PT_GNU_EH_FRAME) {
      frames = (void*)start;
    }
  }
  if (!holds) return 0;
  request->result->dlfo_flags = 0;
  request->result->dlfo_map_start = (void*)low;
  request->result->dlfo_map_end = (void*)high;
  request->result->dlfo_link_map = NULL;
  request->result->dlfo_eh_frame = frames;
  request->found = 1;
  return 1;
}

HIDDEN int _dl_find_object(void* address, struct dl_find_object* result) {
  struct FindRequest request = {(uintptr_t)address, result, 0};
  dl_iterate_phdr(visitObject, &request);
  return request.found ? 0 : -1;
}
