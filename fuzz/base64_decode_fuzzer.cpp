// base64Decode on any text and any room. Input: one byte for the destination's size (255
// stands for the text task buffer), then the text. The destination is sized exactly, so a
// write past it is caught.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "intake/text_task.h"
#include "intake/text_task_decode.h"
#include "protocol/text_task_writer.h"

using velmora::fuzz::require;

namespace {

std::int32_t decode(std::string_view text, std::vector<std::uint8_t>& destination) {
  return velmora::base64Decode(text, std::span<std::uint8_t>(destination.data(), destination.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t room = data[0] == 0xFF ? velmora::maxDecodedTextTaskSize : data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::uint8_t> small(room);
  const std::int32_t count = decode(text, small);
  require(count >= -1 && count <= static_cast<std::int32_t>(room), "the count fits the room");

  // Decoding stops before a group that does not fit, so a smaller room writes a prefix of
  // what the full buffer gets.
  std::vector<std::uint8_t> full(velmora::maxDecodedTextTaskSize);
  const std::int32_t fullCount = decode(text, full);
  if (count >= 0) {
    require(fullCount == -1 || fullCount >= count, "more room decodes no less");
    require(std::equal(small.begin(), small.begin() + count, full.begin()),
            "a smaller room writes a prefix of the same bytes");
  }

  // The sender's encoding of any bytes that fit decodes to those bytes, with or without the
  // "+ " lead and with anything after a CR. (An empty text is no group at all: -1.)
  const std::span<const std::uint8_t> payload(data + 1, std::min(size - 1, room));
  if (payload.empty()) return 0;
  const std::string encoded = velmora::base64Encode(payload);
  for (const std::string& carrier : {encoded, "+ " + encoded, encoded + "\r?!"}) {
    std::vector<std::uint8_t> out(room);
    const std::int32_t n = decode(carrier, out);
    require(n == static_cast<std::int32_t>(payload.size()), "an encoded payload decodes whole");
    require(std::equal(payload.begin(), payload.end(), out.begin()),
            "an encoded payload decodes to itself");
  }
  return 0;
}
