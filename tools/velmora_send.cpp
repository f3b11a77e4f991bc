// velmora-send: finds the background window by class and title and sends it a message.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/process_args.h"
#include "platform/section_lifetime.h"
#include "platform/text.h"
#include "platform/window_client.h"
#include "tools/sender.h"
#include "protocol/messages.h"
#include "protocol/window_identity.h"

namespace velmora::sender {

namespace {

template <typename Visit>
void forEachCommand(Visit visit) {
  for (const Command& command : directCommands()) visit(command);
  for (const Command& command : taskListCommands()) visit(command);
}

void printCommandLines(std::FILE* out) {
  forEachCommand([out](const Command& command) {
    std::fprintf(out, "  %s %s\n", command.name, command.usage);
  });
}

// After a mistake: the short form, on standard error.
void printUsage() {
  std::fprintf(stderr, "usage: velmora-send [--timeout SECONDS] COMMAND ...\ncommands:\n");
  printCommandLines(stderr);
  std::fprintf(stderr, "velmora-send --help tells more.\n");
}

void printHelp() {
  std::printf(
      "usage: velmora-send [--timeout SECONDS] COMMAND ...\n"
      "       velmora-send COMMAND --help | --help | --version\n"
      "\n"
      "Finds the background window of velmora-new-task on this desktop and sends it one\n"
      "message (copydata-file: several). On Linux the window is the module's socket stand-in.\n"
      "\n"
      "options:\n"
      "  --timeout SECONDS  how long to wait for the window to handle the message (20)\n"
      "  --help             this text; COMMAND --help explains one command\n"
      "  --version          the version of the package\n"
      "\n"
      "commands:\n");
  printCommandLines(stdout);
  std::printf(
      "\n"
      "WM_COPYDATA kinds (wParam and dwData):\n"
      "  1  link: one URL, UTF-16                      (link)\n"
      "  2  text task message: base64 carrier, UTF-16  (text, text-raw)\n"
      "  4  task-list file: its path, UTF-16           (tasks --via file, list-file)\n"
      "  5  task list in the registry: no data         (tasks --via registry, registry)\n"
      "  8  command line, UTF-16                       (command-line)\n"
      "  any other kind: copydata, copydata-file (the window refuses kinds it does not read)\n"
      "other messages:\n"
      "  0x2418  task list in a shared memory section: wParam 6, lParam its number (shared)\n"
      "  0x8C88  right click: wParam and lParam handed on (right-click)\n"
      "\n"
      "exit codes:\n"
      "  %d   the window handled the message (not that a task came of it)\n"
      "  %d   failed: a file, standard input, the registry or a shared section could not be\n"
      "      read, written or made, or a list description is wrong\n"
      "  %d   no background window found\n"
      "  %d   the window did not respond within the timeout; it may still handle the\n"
      "      message, so sending it again may deliver it twice\n"
      "  %d   the window refused the hand-off, and nothing of it was taken (sending it again\n"
      "      is safe): what waits for its script or is being delivered to it left no room,\n"
      "      the data is larger than its kind allows, the kind is one that nothing reads,\n"
      "      or its process lacked the descriptors or memory to read it\n"
      "  %d  wrong arguments\n",
      exitHandled, exitFailed, exitNoWindow, exitNotResponding, exitRefused, exitUsage);
}

int printCommandHelp(const Command& command) {
  std::printf("usage: velmora-send [--timeout SECONDS] %s %s\n\n%s", command.name, command.usage,
              command.help);
  return exitHandled;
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
  // Decimal, or hexadecimal after "0x": a leading 0 does not make it octal.
  const std::size_t digits = negative ? 1 : 0;
  const bool hex = text.size() > digits + 1 && text[digits] == '0' &&
                   (text[digits + 1] == 'x' || text[digits + 1] == 'X');
  const int base = hex ? 16 : 10;
  const long long parsed =
      negative ? std::strtoll(text.c_str(), &end, base)
               : static_cast<long long>(std::strtoull(text.c_str(), &end, base));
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
      if (handOffRefused(message, result.result)) {
        std::fprintf(stderr,
                     "velmora-send: the window refused the hand-off (what waits for its script "
                     "or is being delivered to it left no room, the data is larger than its "
                     "kind allows, nothing reads its kind, or its process could not read the "
                     "list for want of descriptors or memory); nothing was taken\n");
        return exitRefused;
      }
      return exitHandled;
    case platform::SendOutcome::noWindow:
      std::fprintf(stderr, "velmora-send: no background window found\n");
      return exitNoWindow;
    case platform::SendOutcome::notResponding:
      std::fprintf(stderr,
                   "velmora-send: background window not responding (it may still handle the "
                   "message: sending it again may deliver it twice)\n");
      return exitNotResponding;
    case platform::SendOutcome::turnedAway:
      std::fprintf(stderr,
                   "velmora-send: the window's process had no descriptor or memory free to "
                   "take the message; nothing was handed over\n");
      return exitRefused;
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
      printHelp();
      return exitHandled;
    } else if (arguments[next] == "--version") {
      std::printf("%s\n", VELMORA_PACKAGE_VERSION);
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
  // Right after the command, --help explains it, and -- lets what follows reach the
  // command as it stands (command-line -- --help sends the command line "--help").
  std::size_t first = next + 1;
  if (first < arguments.size() && arguments[first] == "--help") return printCommandHelp(*found);
  if (first < arguments.size() && arguments[first] == "--") ++first;
  return found->run(Arguments(arguments).subspan(first), options);
}

}  // namespace velmora::sender

int main(int argc, char** argv) {
  // The sections this run makes are removed on every way out it can see: a return, an
  // exception (caught here, so that they are unwound), and the signals that end it.
  velmora::platform::removeSectionsOnSignals();
  try {
    return velmora::sender::run(velmora::platform::commandLineArguments(argc, argv));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmora-send: %s\n", failure.what());
    return velmora::sender::exitFailed;
  }
}
