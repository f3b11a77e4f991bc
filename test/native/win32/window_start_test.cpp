// Messages that other processes of the desktop may send the window to end it.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/window_client.h"
#include "platform/window_host.h"
#include "test_window_identity.h"
#include "window_probe.h"

namespace velmora {
namespace {

using platform::SendOutcome;
using namespace testing;

// Messages that would end a window, from other threads as any process of the desktop may
// send them: the window answers and goes on; it ends only when stopped.
TEST(WindowStart, ForeignCloseDestroyAndQuitDoNotEndTheWindow) {
  const Identity id = identityFor("foreign");
  Seen seen;
  platform::WindowHandle handle = 0;
  platform::WindowThread* thread =
      platform::startWindowThread(id.className, id.title, counting(seen), &handle);
  ASSERT_NE(thread, nullptr);
  const HWND window = reinterpret_cast<HWND>(handle);
  struct Step {
    const char* what;
    bool post;
    UINT message;
  };
  const Step steps[] = {{"WM_CLOSE sent", false, WM_CLOSE},
                        {"WM_DESTROY sent", false, WM_DESTROY},
                        {"WM_CLOSE posted", true, WM_CLOSE},
                        {"WM_QUIT posted", true, WM_QUIT}};
  int probes = 0;
  for (const Step& step : steps) {
    if (step.post) {
      EXPECT_NE(PostMessageW(window, step.message, 0, 0), 0) << step.what;
    } else {
      DWORD_PTR answer = 0;
      EXPECT_NE(SendMessageTimeoutW(window, step.message, 0, 0, SMTO_BLOCK, 5000, &answer), 0)
          << step.what;
    }
    // The probe goes after the message in the window's queue.
    EXPECT_EQ(sendProbe(id).outcome, SendOutcome::handled) << step.what;
    EXPECT_EQ(seen.probes.load(), ++probes) << step.what;
    EXPECT_TRUE(IsWindow(window)) << step.what;
    EXPECT_TRUE(platform::findWindow(id.className, id.title)) << step.what;
  }
  platform::stopWindowThread(thread);
  EXPECT_FALSE(platform::findWindow(id.className, id.title));
}

}  // namespace
}  // namespace velmora
