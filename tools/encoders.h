// What senders encode: the text task message and its base64 carrier.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmora::sender {

// Standard base64 with padding, in one line.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Standard base64 back to bytes: whole groups, the padding optional; false for anything else.
bool base64Decode(const std::string& text, std::vector<std::uint8_t>& bytes);

// The tagged lines of a text task message ("url: ...", "cookie: ..."), each ended by CR LF.
std::string textTaskLines(const std::vector<std::pair<std::string, std::string>>& tags);

}  // namespace velmora::sender
