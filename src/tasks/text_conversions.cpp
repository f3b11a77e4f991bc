// The shared conversions, built on the platform's code-page services. Those convert exactly
// what they are given; the cutting at NUL and the empty-input rules live here. Most text
// that passes through is ASCII, which every code page here maps unit for byte, so it skips
// the platform call.
#include "tasks/text_conversions.h"

#include <bit>
#include <type_traits>

#include "platform/text.h"

namespace velmora {

namespace {

// The longest text the repair narrows: its byte buffer holds 4096 bytes with a terminator.
constexpr std::size_t maxRepairBytes = 4095;

template <typename Unit>
bool isAscii(std::basic_string_view<Unit> text) {
  for (const Unit unit : text) {
    if (static_cast<std::make_unsigned_t<Unit>>(unit) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::u16string_view cutAtNul(std::u16string_view text) {
  return text.substr(0, text.find(u'\0'));
}

std::string utf16ToUtf8ByLength(std::u16string_view text) {
  if (isAscii(text)) return std::string(text.begin(), text.end());
  return platform::utf16ToUtf8(text);
}

void replaceLoneSurrogates(std::u16string_view text, char16_t* out) noexcept {
  const auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (high(u) && i + 1 < text.size() && low(text[i + 1])) {
      out[i] = u;
      out[i + 1] = text[i + 1];
      ++i;
    } else {
      out[i] = high(u) || low(u) ? u'\uFFFD' : u;
    }
  }
}

// A zero byte of the conversion comes only from a NUL unit, so converting the units before
// the first NUL gives the same bytes as converting all of them and cutting afterwards.
std::string utf16ToUtf8CutAtNul(std::u16string_view text) {
  return utf16ToUtf8ByLength(cutAtNul(text));
}

// A zero byte always decodes to a NUL unit of its own (it ends any broken sequence before
// it), so cutting the bytes first gives the same units as cutting the result.
std::u16string utf8ToUtf16CutAtNul(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, bytes.find('\0'));
  if (isAscii(head)) return std::u16string(head.begin(), head.end());
  return platform::utf8ToUtf16(head);
}

std::u16string ansiToUtf16(std::string_view bytes) {
  if (isAscii(bytes)) return std::u16string(bytes.begin(), bytes.end());
  return platform::ansiToUtf16(bytes);
}

bool hasUtf8Shape(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead == 0) return true;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // k leading ones announce k bytes; a lone 10xxxxxx counts as a sequence of one.
    const auto length = static_cast<std::size_t>(std::countl_one(lead));
    if (length > bytes.size() - i) return false;
    for (std::size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(bytes[i + j]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

void repairMisdecodedUtf8(std::u16string& text) {
  const std::u16string_view head = cutAtNul(text);
  if (head.empty() || head.size() > maxRepairBytes) return;

  bool ascii = true;
  for (const char16_t unit : head) {
    if (unit >= 0x100) return;
    if (unit >= 0x80) ascii = false;
  }
  // ASCII decodes to itself; only the part after a NUL, which the repair drops, changes.
  if (ascii) {
    text.resize(head.size());
    return;
  }

  std::string bytes(head.size(), '\0');
  for (std::size_t i = 0; i < head.size(); ++i) bytes[i] = static_cast<char>(head[i]);
  if (!hasUtf8Shape(bytes)) return;

  std::u16string repaired = platform::utf8ToUtf16(bytes);
  if (repaired.empty()) return;
  text = std::move(repaired);
}

}  // namespace velmora
