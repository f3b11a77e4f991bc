// The decoders of the text task message: base64 for the message as a whole, percent escapes
// for its url. Every source is a byte view whose end, or its first zero byte if one comes
// sooner, is the end of the text: nothing at or beyond it is read. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Decodes groups of four base64 characters into `destination`. An optional "+ " at the start
// is skipped. Decoding ends at the end of the text, at a CR where a group ends, after a
// group ending in "=", or before the first group whose bytes would not fit the destination.
// Returns the number of bytes written, or -1 at the first group holding a character outside
// the alphabet; either way the bytes written stay. Writes no terminating zero.
std::int32_t base64Decode(std::string_view source, std::span<std::uint8_t> destination);

// The most characters base64Decode reads into a destination of `size` bytes: the "+ " lead,
// then groups of four up to and including the first one that does not fit. A group gives as
// little as one byte (one with "=" in its third place and decoding going on after it), so
// that first group that does not fit can come after `size` others.
constexpr std::size_t base64CharactersRead(std::size_t size) { return 2 + 4 * (size + 1); }

// Percent escapes to bytes (protocol/hex_digits.h); the result may hold zero bytes. A "+"
// stays a "+". A malformed escape ("%" without two hex digits after it) makes the whole
// result empty.
std::string percentDecode(std::string_view source);

}  // namespace velmora
