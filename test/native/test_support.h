// Small helpers that the native tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/little_endian.h"
#include "protocol/text_task_writer.h"
#include "tasks/shared_text.h"
#include "tasks/task_record.h"

namespace velmora::testing {

// A text as a WM_COPYDATA block carries it: UTF-16, low byte first, no terminator.
inline std::vector<std::uint8_t> utf16Block(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  platform::appendUtf16Le(bytes, text);
  return bytes;
}

inline std::u16string widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// The senders' base64 of a byte string.
inline std::string base64(std::string_view bytes) {
  return base64Encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace velmora::testing

namespace velmora {

// The task at an index of a hand-off (a walk over its runs: fine for tests).
inline const TaskRecord& taskAt(const HandOffTasks& tasks, std::size_t index) {
  return *std::next(tasks.begin(), static_cast<std::ptrdiff_t>(index));
}

// Lets GoogleTest show a record's text in a failure, as it shows a std::u16string.
inline void PrintTo(const SharedText& text, std::ostream* os) {
  ::testing::internal::UniversalPrint(text.str(), os);
}

}  // namespace velmora
