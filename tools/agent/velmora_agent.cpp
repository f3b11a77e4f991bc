// velmora-agent: the native-messaging host that hands a browser extension's downloads to
// the background window. A browser starts it with arguments of its own (Chromium: the
// caller's origin, and --parent-window=N on Windows; Firefox: the manifest's path and the
// extension's id), which say nothing it needs; --install and --uninstall, which no browser
// passes, register it with the browsers instead.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/process_args.h"
#include "platform/section_lifetime.h"
#include "platform/standard_streams.h"
#include "tools/agent/agent_session.h"
#include "tools/agent/browser_name.h"
#include "tools/agent/host_install.h"

namespace {

using namespace velmora;

constexpr std::string_view version = VELMORA_PACKAGE_VERSION;

int serve() {
  platform::useBinaryStandardStreams();
  agent::SessionServices services;
  services.browserName = agent::browserProgramName;
  services.handle = [](const agent::Request& request,
                       const std::optional<nlohmann::ordered_json>& id,
                       const std::string& browser) {
    return agent::handleRequest(request, id, browser, version);
  };
  services.write = [](std::string_view bytes) {
    return platform::writeStandardOutput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size());
  };
  agent::AgentSession session(std::move(services));
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const std::ptrdiff_t got = platform::readStandardInput(buffer.data(), buffer.size());
    if (got < 0) {
      std::fprintf(stderr, "velmora-agent: cannot read standard input\n");
      return 1;
    }
    if (got == 0) break;
    // The browser has gone when its answers cannot be written.
    if (!session.feed(buffer.data(), static_cast<std::size_t>(got))) return 1;
  }
  return session.finish() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
  if (arguments.size() >= 2) {
    const std::string& first = arguments[1];
    if (first == "--install") return agent::runHostCommand(arguments, true);
    if (first == "--uninstall") return agent::runHostCommand(arguments, false);
    if (first == "--version") {
      std::printf("%s\n", VELMORA_PACKAGE_VERSION);
      return 0;
    }
    if (first == "--help") {
      std::printf(
          "velmora-agent: the native-messaging host of velmora-new-task. A browser starts it and\n"
          "speaks to it on standard input and output (docs/native-messaging.md).\n"
          "  velmora-agent --install --name NAME ...    register it with the browsers\n"
          "  velmora-agent --uninstall --name NAME ...  undo that (--install --help for more)\n"
          "  velmora-agent --version\n");
      return 0;
    }
  }
  // Its sections are removed on every way out it can see: a return, an exception (caught
  // here, so that they are unwound), and the signals that end it.
  platform::removeSectionsOnSignals();
  try {
    return serve();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmora-agent: %s\n", failure.what());
    return 1;
  }
}
