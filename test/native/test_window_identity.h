// A window class and title of a test's own, so that no host and no other run of the tests
// meets the test's window.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace velmora::testing {

struct Identity {
  std::u16string className = u"VelmoraTestWindow";
  std::u16string title;
};

inline Identity identityFor(const char* testName) {
  static std::atomic<int> counter{0};
  const std::string title =
      std::string("velmora-test-") + testName + "-" +
      std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
      std::to_string(++counter);
  Identity identity;
  identity.title.assign(title.begin(), title.end());
  return identity;
}

}  // namespace velmora::testing
