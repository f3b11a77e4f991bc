// velmora-send: finds the background window by class and title and sends it a message.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/process_args.h"
#include "platform/text.h"
#include "platform/window_client.h"
#include "tools/sender.h"
#include "window/messages.h"
#include "window/window_identity.h"

namespace velmora::sender {

namespace {

template <typename Visit>
void forEachCommand(Visit visit) {
  for (const Command& command : directCommands()) visit(command);
  for (const Command& command : taskListCommands()) visit(command);
}

void printUsage() {
  std::fprintf(stderr, "usage: velmora-send [--timeout SECONDS] COMMAND ...\ncommands:\n");
  forEachCommand([](const Command& command) {
    std::fprintf(stderr, "  %s %s\n", command.name, command.usage);
  });
}

}  // namespace

int usageError(const std::string& problem) {
  std::fprintf(stderr, "velmora-send: %s\n", problem.c_str());
  printUsage();
  return exitUsage;
}

bool parseWord(const std::string& text, std::uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const bool negative = text[0] == '-';
  const long long parsed = negative ? std::strtoll(text.c_str(), &end, 0)
                                    : static_cast<long long>(std::strtoull(text.c_str(), &end, 0));
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (parsed < INT32_MIN || parsed > static_cast<long long>(UINT32_MAX)) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

std::vector<std::uint8_t> utf16Bytes(const std::string& utf8, bool terminate) {
  std::u16string text = platform::utf8ToUtf16(utf8);
  if (terminate) text.push_back(u'\0');
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  platform::appendUtf16Le(bytes, text);
  return bytes;
}

int sendMessage(const platform::WindowMessage& message, const Options& options) {
  const platform::SendResult result =
      platform::sendWindowMessage(windowClassName, windowTitle, message, options.timeout);
  switch (result.outcome) {
    case platform::SendOutcome::handled:
      return exitHandled;
    case platform::SendOutcome::noWindow:
      std::fprintf(stderr, "velmora-send: no background window found\n");
      return exitNoWindow;
    case platform::SendOutcome::notResponding:
      std::fprintf(stderr, "velmora-send: background window not responding\n");
      return exitNotResponding;
  }
  return exitFailed;
}

int sendCopyData(std::uint32_t kind, const std::vector<std::uint8_t>* data,
                 const Options& options) {
  platform::CopyData copyData;
  copyData.dwData = kind;
  if (data) {
    static const std::uint8_t noBytes = 0;
    copyData.data = data->empty() ? &noBytes : data->data();
    copyData.size = static_cast<std::uint32_t>(data->size());
  }
  platform::WindowMessage message;
  message.message = platform::copyDataMessage;
  message.wParam = kind;
  message.copyData = &copyData;
  return sendMessage(message, options);
}

int run(const std::vector<std::string>& arguments) {
  Options options;
  std::size_t next = 1;
  while (next < arguments.size() && arguments[next].rfind("--", 0) == 0) {
    if (arguments[next] == "--timeout" && next + 1 < arguments.size()) {
      char* end = nullptr;
      const double seconds = std::strtod(arguments[next + 1].c_str(), &end);
      if (*end != '\0' || !(seconds > 0) || seconds > 86400) {
        return usageError("--timeout wants a number of seconds");
      }
      options.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
      next += 2;
    } else if (arguments[next] == "--help") {
      printUsage();
      return exitHandled;
    } else {
      return usageError("unknown option " + arguments[next]);
    }
  }
  if (next >= arguments.size()) return usageError("no command given");
  const std::string& name = arguments[next];
  const Command* found = nullptr;
  forEachCommand([&](const Command& command) {
    if (name == command.name) found = &command;
  });
  if (!found) return usageError("unknown command " + name);
  return found->run(Arguments(arguments).subspan(next + 1), options);
}

}  // namespace velmora::sender

int main(int argc, char** argv) {
  return velmora::sender::run(velmora::platform::commandLineArguments(argc, argv));
}
