// The sender tool: hands the background window every kind of message.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/window_host.h"

namespace velmora::sender {

// Exit codes.
inline constexpr int exitHandled = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitNoWindow = 2;
inline constexpr int exitNotResponding = 3;
inline constexpr int exitRefused = 4;
inline constexpr int exitUsage = 64;

struct Options {
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
};

using Arguments = std::span<const std::string>;

struct Command {
  const char* name;
  const char* usage;
  // What `COMMAND --help` prints after the usage line: what is sent, and how.
  const char* help;
  int (*run)(Arguments args, const Options& options);
};

// Sends one message and says what became of it; the result is the exit code.
int sendMessage(const platform::WindowMessage& message, const Options& options);

// Sends WM_COPYDATA of a kind with the bytes given (or no data at all).
int sendCopyData(std::uint32_t kind, const std::vector<std::uint8_t>* data, const Options& options);

// The UTF-16 bytes (little-endian, with a terminating NUL) of a UTF-8 argument.
std::vector<std::uint8_t> utf16Bytes(const std::string& utf8, bool terminate = true);

// Prints a problem with the arguments and the usage; the result is the exit code.
int usageError(const std::string& problem);

// Parses a decimal or 0x-hexadecimal 32-bit number (negative numbers wrap).
bool parseWord(const std::string& text, std::uint32_t& value);

std::span<const Command> directCommands();
std::span<const Command> taskListCommands();

}  // namespace velmora::sender
