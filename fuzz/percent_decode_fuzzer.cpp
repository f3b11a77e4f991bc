// percentDecode and hexToBytes on any bytes.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "intake/text_task_decode.h"
#include "protocol/hex_digits.h"

using velmora::fuzz::require;

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

std::string escapedByte(unsigned char byte) {
  return {'%', hexDigits[byte >> 4], hexDigits[byte & 15]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const std::string_view text = source.substr(0, source.find('\0'));

  const std::string decoded = velmora::percentDecode(source);
  require(decoded.size() <= text.size(), "decoding never lengthens");
  if (text.find('%') == text.npos) require(decoded == text, "a text without escapes stays");

  // Every byte escaped, and every byte but "%" escaped or not, come back as they were.
  std::string allEscaped;
  std::string someEscaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    allEscaped += escapedByte(byte);
    someEscaped += byte == '%' || i % 2 ? escapedByte(byte) : std::string(1, text[i]);
  }
  require(velmora::percentDecode(allEscaped) == text, "escaped bytes decode to themselves");
  require(velmora::percentDecode(someEscaped) == text, "mixed escapes decode to the text");

  const std::string bytes = velmora::hexToBytes(source);
  if (!bytes.empty()) {
    require(bytes.size() * 2 == text.size(), "two digits a byte");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      require(velmora::hexDigitValue(static_cast<std::uint8_t>(text[2 * i])) == byte >> 4 &&
                  velmora::hexDigitValue(static_cast<std::uint8_t>(text[2 * i + 1])) == (byte & 15),
              "each byte is its two digits");
    }
  }
  return 0;
}
