#include "protocol/text_task_writer.h"

#include "platform/little_endian.h"
#include "protocol/text_task_format.h"

namespace velmora {

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    text += base64Alphabet[group >> 18];
    text += base64Alphabet[(group >> 12) & 63];
    text += base64Alphabet[(group >> 6) & 63];
    text += base64Alphabet[group & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const std::uint32_t group = bytes[i] << 16 | (left == 2 ? bytes[i + 1] << 8 : 0);
    text += base64Alphabet[group >> 18];
    text += base64Alphabet[(group >> 12) & 63];
    text += left == 2 ? base64Alphabet[(group >> 6) & 63] : base64Padding;
    text += base64Padding;
  }
  return text;
}

void appendTextTaskLine(std::string& message, std::string_view tag, std::string_view value) {
  message.append(tag).append(value).append(textTaskLineEnd);
}

std::string textTaskUrlValue(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string textTaskMessage(const TextTaskValues& values) {
  const std::string_view others[][2] = {
      {textTaskTag::cookie, values.cookie},
      {textTaskTag::referer, values.referer},
      {textTaskTag::attachment, values.attachment},
      {textTaskTag::processName, values.processName},
  };
  std::size_t size = textTaskTag::url.size() + values.url.size() + textTaskLineEnd.size();
  for (const auto& [tag, value] : others) size += tag.size() + value.size() + textTaskLineEnd.size();
  std::string message;
  message.reserve(size);
  appendTextTaskLine(message, textTaskTag::url, textTaskUrlValue(values.url));
  for (const auto& [tag, value] : others) {
    if (!value.empty()) appendTextTaskLine(message, tag, value);
  }
  return message;
}

std::u16string textTaskCarrier(std::string_view message) {
  const std::string base64 = base64Encode(
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  std::u16string carrier;
  carrier.reserve(base64.size() + 1);
  carrier.assign(base64.begin(), base64.end());
  carrier.push_back(u'\0');
  return carrier;
}

std::vector<std::uint8_t> carrierBytes(std::u16string_view carrier) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(carrier.size() * 2);
  platform::appendUtf16Le(bytes, carrier);
  return bytes;
}

}  // namespace velmora
