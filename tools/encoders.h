// The base64 that the sender reads in its task-list descriptions ({"base64": "..."}). The
// messages themselves are written by src/protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sender {

// Standard base64 back to bytes: whole groups, the padding optional; false for anything else.
bool base64Decode(const std::string& text, std::vector<std::uint8_t>& bytes);

}  // namespace velmora::sender
