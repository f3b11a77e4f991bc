// What the native tests do that differs by platform: posix/platform_support.cpp and
// win32/platform_support.cpp hold the two ways.
#pragma once

#include <memory>

#include "test_window_identity.h"

namespace velmora::testing {

// Holds a window's creation lock as another process would, until released.
class HeldLock {
 public:
  explicit HeldLock(const Identity& id);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const;
  void release();

 private:
  struct Lock;
  std::unique_ptr<Lock> lock_;
};

// Leaves this process short of a resource until released, as a host of many downloads may
// be: no descriptor free (POSIX), or no address space free (the stand-in under its
// RLIMIT_AS; a 32-bit Windows process, with every region reserved). held() is false where
// the process cannot be brought there.
enum class Resource { descriptors, addressSpace };

class Shortage {
 public:
  explicit Shortage(Resource resource);
  ~Shortage();
  Shortage(const Shortage&) = delete;
  Shortage& operator=(const Shortage&) = delete;
  bool held() const;
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether the system reports a section's size in whole pages (Wine does) rather than as
// it was created.
bool sectionSizesInPages();

}  // namespace velmora::testing
