// Fixed little-endian byte order for everything that crosses a process boundary: the task
// lists, the endpoint's requests and the text of a WM_COPYDATA block. The bytes need not be
// aligned, and the host's own byte order never matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::platform {

inline std::uint16_t loadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t loadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void storeLe32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

// Appends a word to a byte sequence (std::vector<std::uint8_t>, std::string, ...).
template <typename Bytes>
void appendLe32(Bytes& out, std::uint32_t value) {
  std::uint8_t word[4];
  storeLe32(word, value);
  out.insert(out.end(), word, word + 4);
}

// Appends UTF-16 text as UTF-16LE bytes, low byte first.
template <typename Bytes>
void appendUtf16Le(Bytes& out, std::u16string_view text) {
  for (const char16_t unit : text) {
    out.push_back(static_cast<typename Bytes::value_type>(unit & 0xFF));
    out.push_back(static_cast<typename Bytes::value_type>(unit >> 8));
  }
}

}  // namespace velmora::platform
