// Hexadecimal digits as senders write them: the percent escapes of a text task message's
// url, and the byte values that the sender tool takes on its command line and in its list
// descriptions. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// 0 to 15 for "0"-"9", "A"-"F" and "a"-"f"; -1 for every other byte.
std::int32_t hexDigitValue(std::uint8_t byte);

// Pairs of hex digits to bytes. Empty when the length is odd or a byte is not a hex digit,
// so an empty result for a text that is not empty is a refusal.
std::string hexToBytes(std::string_view digits);

}  // namespace velmora
