// The window's sweep of sections whose maker is gone. /dev/shm is every user's folder, so a
// name there is only looked at, never followed: lstat, then an open that refuses links, and
// the object opened must be the one looked at. The lock is taken without waiting; a maker
// holds it from before the name appears (or, where the system cannot make the object
// unnamed first, from a few system calls after, which the grace covers) until it has
// removed the name, so a lock taken on an object that still has its name means that
// the maker is gone. Sections are read by the window without any lock, so none of this
// touches a hand-off in progress.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/made_sections.h"
#include "platform/section_lifetime.h"
#include "platform/text.h"

namespace velmora::platform {

namespace {

bool sameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isSealed(const struct stat& status) {
  return (status.st_mode & 07777) == posix::sealedSectionMode;
}

// By the status change time, which no process can set back.
bool isOlderThan(const struct stat& status, std::chrono::seconds age) {
  timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return now.tv_sec - status.st_ctim.tv_sec >= age.count();
}

void removeIfAbandoned(int folder, const char* name, std::chrono::seconds unsealedKept) {
  struct stat seen {};
  if (fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !posix::isSenderSection(seen)) return;
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {};
  // After the lock: st_nlink 0 when the maker removed the name before it let the lock go
  // (a hand-off that just ended), and the mode as the maker left it.
  const bool abandoned = fstat(fd, &held) == 0 && sameObject(held, seen) &&
                         flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
                         held.st_nlink > 0 && posix::isSenderSection(held) &&
                         (isSealed(held) || isOlderThan(held, unsealedKept));
  struct stat now {};
  if (abandoned && fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameObject(now, held)) {
    unlinkat(folder, name, 0);
  }
  close(fd);  // lets the lock go
}

int openSectionFolder() {
  return open(posix::sectionFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

void removeAbandonedSections(SectionNameTest isSectionName, std::chrono::seconds unsealedKept) {
  const int folder = openSectionFolder();
  if (folder < 0) return;
  const int listed = dup(folder);
  DIR* entries = listed < 0 ? nullptr : fdopendir(listed);
  if (entries == nullptr) {
    if (listed >= 0) close(listed);
    close(folder);
    return;
  }
  // Names first, judged after the listing: removing while listing may skip entries.
  std::vector<std::string> names;
  try {
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      // A name that is not UTF-8 could only pass the test altered.
      if (isUtf8(name) && isSectionName(utf8ToUtf16(name))) names.push_back(name);
    }
  } catch (...) {
    // Out of memory: the names found so far are judged, the rest wait for another sweep.
  }
  closedir(entries);
  for (const std::string& name : names) removeIfAbandoned(folder, name.c_str(), unsealedKept);
  close(folder);
}

void removeAbandonedSection(std::u16string_view name, std::chrono::seconds unsealedKept) {
  std::string native;
  try {
    native = utf16ToUtf8(name);
  } catch (...) {
    return;
  }
  if (native.empty() || native == "." || native == ".." ||
      native.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return;
  }
  const int folder = openSectionFolder();
  if (folder < 0) return;
  removeIfAbandoned(folder, native.c_str(), unsealedKept);
  close(folder);
}

}  // namespace velmora::platform
