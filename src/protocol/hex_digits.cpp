#include "protocol/hex_digits.h"

#include <array>
#include <cstddef>

namespace velmora {

namespace {

constexpr std::array<std::int8_t, 256> makeHexTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = -1;
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::int8_t>(10 + i);
    table['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> hexTable = makeHexTable();

}  // namespace

std::int32_t hexDigitValue(std::uint8_t byte) { return hexTable[byte]; }

std::string hexToBytes(std::string_view digits) {
  if (digits.size() % 2 != 0) return {};
  std::string bytes(digits.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::int32_t high = hexDigitValue(static_cast<std::uint8_t>(digits[2 * i]));
    const std::int32_t low = hexDigitValue(static_cast<std::uint8_t>(digits[2 * i + 1]));
    if (high < 0 || low < 0) return {};
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace velmora
