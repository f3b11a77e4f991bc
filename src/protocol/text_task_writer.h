// Writes the text task message (WM_COPYDATA kind 2, protocol/text_task_format.h) for every
// sender: the tagged lines, the escapes of the url, base64 and the carrier. Stateless; it
// refuses nothing: a sender that must stay within maxTextTaskMessageBytes checks the
// message's size itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Standard base64 with padding, in one line.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Appends one line to a decoded message: the tag (textTaskTag), the value as it stands and
// the line end. The window percent-decodes the url's value; use textTaskUrlValue for a url
// that must arrive as it stands.
void appendTextTaskLine(std::string& message, std::string_view tag, std::string_view value);

// A url as its line carries it so that the window's percent-decoding gives it back: "%" as
// "%25", CR as "%0D" and LF as "%0A", so that neither ends the line.
std::string textTaskUrlValue(std::string_view url);

// The values of one task, UTF-8; an empty one has no line.
struct TextTaskValues {
  std::string_view url;
  std::string_view cookie;
  std::string_view referer;
  std::string_view attachment;
  std::string_view processName;
};

// The decoded message of one task: the url line first, its value escaped by
// textTaskUrlValue, then a line for each other value that is not empty, in the order of
// TextTaskValues.
std::string textTaskMessage(const TextTaskValues& values);

// The carrier of a decoded message as the window reads it: its base64, widened one unit per
// character, and a terminating NUL.
std::u16string textTaskCarrier(std::string_view message);

// The carrier's bytes as WM_COPYDATA carries them: UTF-16, low byte first.
std::vector<std::uint8_t> carrierBytes(std::u16string_view carrier);

}  // namespace velmora
