// What the fuzz targets share: a failed property aborts, which libFuzzer records as a
// finding with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/little_endian.h"

namespace velmora::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::uint32_t wordAt(const std::uint8_t* bytes) { return platform::loadLe32(bytes); }

// Byte pairs, low byte first; an odd last byte is dropped, as a sender's block would be read.
inline std::u16string utf16Units(const std::uint8_t* bytes, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(platform::loadLe16(bytes + 2 * i));
  }
  return text;
}

// One unit per byte, so that ASCII seeds stay readable and short.
inline std::u16string widened(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[i] = static_cast<unsigned char>(bytes[i]);
  }
  return text;
}

inline bool hasNul(std::u16string_view text) { return text.find(u'\0') != text.npos; }

}  // namespace velmora::fuzz
