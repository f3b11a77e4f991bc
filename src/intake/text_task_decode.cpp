#include "intake/text_task_decode.h"

#include <array>
#include <cstddef>

#include "protocol/hex_digits.h"
#include "protocol/text_task_format.h"

namespace velmora {

namespace {

constexpr std::uint8_t notBase64 = 0xFF;
constexpr std::uint8_t base64Pad = 64;  // base64Padding

// Six-bit value of each byte; base64Pad for "=", notBase64 for the rest (the zero byte, white
// space and every byte from 128 up included).
constexpr std::array<std::uint8_t, 256> makeBase64Table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = notBase64;
  for (std::size_t i = 0; i < base64Alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(base64Alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  table[static_cast<std::uint8_t>(base64Padding)] = base64Pad;
  return table;
}

constexpr std::array<std::uint8_t, 256> base64Table = makeBase64Table();

// The text proper: up to the view's end or its first zero byte.
std::string_view untilZeroByte(std::string_view source) {
  const std::size_t zero = source.find('\0');
  return zero == std::string_view::npos ? source : source.substr(0, zero);
}

}  // namespace

std::int32_t base64Decode(std::string_view source, std::span<std::uint8_t> destination) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(source.data());
  const auto* const end = in + source.size();
  // Past the end reads as the zero byte, which is outside the alphabet.
  auto valueAt = [&](const std::uint8_t* at) { return at < end ? base64Table[*at] : notBase64; };

  if (end - in >= 2 && in[0] == '+' && in[1] == ' ') in += 2;
  if (in < end && *in == '\r') return 0;

  std::uint8_t* out = destination.data();
  std::size_t room = destination.size();
  std::int32_t count = 0;
  for (;;) {
    // Each character is tested before the next one is read, so a short text is never overrun.
    const std::uint8_t x1 = valueAt(in);
    if (x1 >= base64Pad) return -1;
    const std::uint8_t x2 = valueAt(in + 1);
    if (x2 >= base64Pad) return -1;
    const std::uint8_t x3 = valueAt(in + 2);
    if (x3 > base64Pad) return -1;
    const std::uint8_t x4 = valueAt(in + 3);
    if (x4 > base64Pad) return -1;
    in += 4;

    const std::size_t bytes = x3 == base64Pad ? 1 : (x4 == base64Pad ? 2 : 3);
    if (bytes > room) return count;
    out[0] = static_cast<std::uint8_t>(x1 << 2 | x2 >> 4);
    if (bytes >= 2) out[1] = static_cast<std::uint8_t>(x2 << 4 | x3 >> 2);
    if (bytes == 3) out[2] = static_cast<std::uint8_t>(x3 << 6 | x4);
    out += bytes;
    room -= bytes;
    count += static_cast<std::int32_t>(bytes);

    // A "=" in the third place alone does not end the text; one in the fourth does.
    if (x4 == base64Pad || in == end || *in == '\0' || *in == '\r') return count;
  }
}

std::string percentDecode(std::string_view source) {
  source = untilZeroByte(source);
  std::string result;
  result.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char byte = source[i];
    if (byte != '%') {
      result.push_back(byte);
      continue;
    }
    if (source.size() - i < 3) return {};
    const std::string decoded = hexToBytes(source.substr(i + 1, 2));
    if (decoded.empty()) return {};
    result += decoded;
    i += 2;
  }
  return result;
}

}  // namespace velmora
