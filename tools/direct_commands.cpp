// Commands that hand over a link, a text task message, a command line, a right click or any
// message at all.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/sender.h"
#include "protocol/hex_digits.h"
#include "protocol/messages.h"
#include "protocol/text_task_format.h"
#include "protocol/text_task_writer.h"

namespace velmora::sender {

namespace {

int sendText(CopyDataKind kind, const std::string& text, const Options& options) {
  const std::vector<std::uint8_t> data = utf16Bytes(text);
  return sendCopyData(static_cast<std::uint32_t>(kind), &data, options);
}

int commandLine(Arguments args, const Options& options) {
  if (args.size() != 1) return usageError("command-line wants one TEXT");
  return sendText(CopyDataKind::commandLine, args[0], options);
}

int link(Arguments args, const Options& options) {
  if (args.size() != 1) return usageError("link wants one URL");
  return sendText(CopyDataKind::link, args[0], options);
}

int text(Arguments args, const Options& options) {
  // Each option is a tag's word (--url for "url: ", and so on); the lines go in the order given.
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    std::string_view tag;
    for (const std::string_view known : textTaskTags) {
      if (args[i] == "--" + std::string(known.substr(0, known.find(':')))) tag = known;
    }
    if (tag.empty() || i + 1 >= args.size()) return usageError("text: bad option " + args[i]);
    lines.emplace_back(tag, args[i + 1]);
  }
  if (lines.empty() || lines[0].first != textTaskTag::url) return usageError("text wants --url first");
  std::string message;
  for (const auto& [tag, value] : lines) appendTextTaskLine(message, tag, value);
  const std::vector<std::uint8_t> data = carrierBytes(textTaskCarrier(message));
  return sendCopyData(static_cast<std::uint32_t>(CopyDataKind::textTask), &data, options);
}

int textRaw(Arguments args, const Options& options) {
  if (args.size() != 1) return usageError("text-raw wants one BASE64 text, or - to read it");
  if (args[0] != "-") return sendText(CopyDataKind::textTask, args[0], options);
  // Carriers longer than one argument may come from standard input.
  std::string carrier;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) carrier.append(buffer, got);
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "velmora-send: cannot read standard input\n");
    return exitFailed;
  }
  return sendText(CopyDataKind::textTask, carrier, options);
}

int rightClick(Arguments args, const Options& options) {
  platform::WindowMessage message;
  message.message = rightClickMessage;
  if (args.size() != 2 || !parseWord(args[0], message.wParam) || !parseWord(args[1], message.lParam)) {
    return usageError("right-click wants two numbers W L");
  }
  return sendMessage(message, options);
}

int copyData(Arguments args, const Options& options) {
  std::uint32_t kind = 0;
  if (args.size() < 2 || !parseWord(args[0], kind)) return usageError("copydata wants KIND and data");
  if (args[1] == "--no-data" && args.size() == 2) return sendCopyData(kind, nullptr, options);
  if (args.size() != 3) return usageError("copydata wants --text TEXT, --hex HEX or --no-data");
  std::vector<std::uint8_t> data;
  if (args[1] == "--text") {
    data = utf16Bytes(args[2]);
  } else if (args[1] == "--hex") {
    const std::string bytes = hexToBytes(args[2]);
    if (bytes.empty() && !args[2].empty()) {
      return usageError("copydata: --hex wants pairs of hex digits");
    }
    data.assign(bytes.begin(), bytes.end());
  } else {
    return usageError("copydata wants --text TEXT, --hex HEX or --no-data");
  }
  return sendCopyData(kind, &data, options);
}

// The file's bytes as they stand; false, with the reason printed, when it cannot be read.
bool readDataFile(const std::string& path, std::vector<std::uint8_t>& data) {
  // The argument is UTF-8 on every platform; the path type takes it as such.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::error_code code;
  std::ifstream in;
  if (!std::filesystem::is_directory(file, code)) in.open(file, std::ios::binary);
  if (in.is_open()) {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "velmora-send: cannot read %s\n", path.c_str());
    return false;
  }
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::fprintf(stderr, "velmora-send: %s is too large for one message\n", path.c_str());
    return false;
  }
  return true;
}

// Several messages in one run, for data too large for an argument and for tests that send
// many: each pair is sent in order, and the first one that is not handled ends the run.
int copyDataFiles(Arguments args, const Options& options) {
  if (args.empty() || args.size() % 2 != 0) {
    return usageError("copydata-file wants pairs of KIND and FILE (or --no-data)");
  }
  // Every kind is checked before the first message goes.
  std::vector<std::uint32_t> kinds(args.size() / 2);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (!parseWord(args[2 * i], kinds[i])) return usageError("copydata-file: bad KIND " + args[2 * i]);
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string& file = args[2 * i + 1];
    std::vector<std::uint8_t> data;
    const bool noData = file == "--no-data";
    if (!noData && !readDataFile(file, data)) return exitFailed;
    const int result = sendCopyData(kinds[i], noData ? nullptr : &data, options);
    if (result != exitHandled) return result;
  }
  return exitHandled;
}

int anyMessage(Arguments args, const Options& options) {
  platform::WindowMessage message;
  if (args.size() != 3 || !parseWord(args[0], message.message) ||
      !parseWord(args[1], message.wParam) || !parseWord(args[2], message.lParam)) {
    return usageError("message wants three numbers MSG W L");
  }
  if (message.message == platform::copyDataMessage) {
    return usageError("message: use copydata for WM_COPYDATA");
  }
  return sendMessage(message, options);
}

constexpr Command commands[] = {
    {"command-line", "TEXT",
     "Sends TEXT as a command line: WM_COPYDATA kind 8, UTF-16 with a terminating NUL.\n"
     "The host's command-line callback gets it as it stands.\n",
     commandLine},
    {"right-click", "W L",
     "Sends message 0x8C88 with wParam W and lParam L (decimal or 0x-hexadecimal 32-bit\n"
     "numbers; negative ones wrap). The host's right-click callback gets the two numbers.\n",
     rightClick},
    {"link", "URL",
     "Sends one download link: WM_COPYDATA kind 1, UTF-16 with a terminating NUL.\n",
     link},
    {"text", "--url U [--cookie C] [--referer R] [--attachment A] [--processname P]",
     "Sends a text task message: WM_COPYDATA kind 2, whose data is the base64 of the\n"
     "tagged lines, --url first. The window puts \"http://\" in front of a url that\n"
     "begins with none of \"http://\", \"https://\" and \"ftp://\" (in any letter case):\n"
     "--url example.com/a.zip arrives as http://example.com/a.zip, while\n"
     "--url HTTPS://example.com/a.zip arrives as it stands.\n",
     text},
    {"text-raw", "BASE64 | -",
     "Sends a text task message whose base64 carrier is given as it stands, or read from\n"
     "standard input with -: WM_COPYDATA kind 2, UTF-16 with a terminating NUL.\n",
     textRaw},
    {"copydata", "KIND (--text TEXT | --hex HEX | --no-data)",
     "Sends WM_COPYDATA of any KIND (the kind goes in wParam and dwData) with TEXT as\n"
     "UTF-16 and a terminating NUL, with the bytes HEX (pairs of hex digits), or with no\n"
     "data at all.\n",
     copyData},
    {"copydata-file", "KIND (FILE | --no-data) [KIND (FILE | --no-data) ...]",
     "Sends one WM_COPYDATA message per pair, in order, each with the bytes of FILE as\n"
     "they stand (or no data); the first message not handled ends the run.\n",
     copyDataFiles},
    {"message", "MSG W L",
     "Sends any message MSG but WM_COPYDATA (use copydata) with wParam W and lParam L.\n",
     anyMessage},
};

}  // namespace

std::span<const Command> directCommands() { return commands; }

}  // namespace velmora::sender
