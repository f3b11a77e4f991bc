#include "protocol/text_task_writer.h"

#include "platform/little_endian.h"
#include "protocol/text_task_format.h"

namespace velmora {

namespace {

// Into a text sized beforehand, one group of four at a time, as either character type.
template <typename Text>
Text base64Of(std::span<const std::uint8_t> bytes, std::size_t extra) {
  using Unit = typename Text::value_type;
  Text text((bytes.size() + 2) / 3 * 4 + extra, Unit{});
  Unit* out = text.data();
  const auto digit = [](std::uint32_t value) { return static_cast<Unit>(base64Alphabet[value & 63]); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, out += 4) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out[0] = digit(group >> 18);
    out[1] = digit(group >> 12);
    out[2] = digit(group >> 6);
    out[3] = digit(group);
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const std::uint32_t group = bytes[i] << 16 | (left == 2 ? bytes[i + 1] << 8 : 0);
    out[0] = digit(group >> 18);
    out[1] = digit(group >> 12);
    out[2] = left == 2 ? digit(group >> 6) : static_cast<Unit>(base64Padding);
    out[3] = static_cast<Unit>(base64Padding);
  }
  return text;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  return base64Of<std::string>(bytes, 0);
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
  // The extra unit, left zero, is the terminating NUL.
  return base64Of<std::u16string>(bytesOf(message), 1);
}

std::vector<std::uint8_t> carrierBytes(std::u16string_view carrier) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(carrier.size() * 2);
  platform::appendUtf16Le(bytes, carrier);
  return bytes;
}

}  // namespace velmora
