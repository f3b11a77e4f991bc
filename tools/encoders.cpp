#include "tools/encoders.h"

#include "protocol/text_task_format.h"

namespace velmora::sender {

bool base64Decode(const std::string& text, std::vector<std::uint8_t>& out) {
  auto digit = [](char c) -> int {
    const std::size_t at = base64Alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
  };
  std::size_t end = text.size();
  // Padding is optional, but only at the end and only as much as a group can have.
  while (end > 0 && text.size() - end < 2 && text[end - 1] == base64Padding) --end;
  if (end % 4 == 1) return false;
  out.clear();
  out.reserve(end / 4 * 3 + 2);
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int value = digit(text[i]);
    if (value < 0) return false;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return true;
}

}  // namespace velmora::sender
