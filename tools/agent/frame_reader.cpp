#include "tools/agent/frame_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora::agent {

namespace {

// What is kept before the bytes arrive: a length alone allocates no more than this.
constexpr std::size_t firstReserve = 64 * 1024;

}  // namespace

FrameStatus FrameReader::feed(const std::uint8_t* data, std::size_t size, std::size_t& consumed) {
  consumed = 0;
  while (consumed < size) {
    if (!inBody_) {
      const std::size_t take = std::min(size - consumed, sizeof length_ - lengthHave_);
      std::memcpy(length_ + lengthHave_, data + consumed, take);
      lengthHave_ += take;
      consumed += take;
      if (lengthHave_ < sizeof length_) return FrameStatus::needMore;
      // The browser writes the length as it holds it in memory.
      std::uint32_t length = 0;
      std::memcpy(&length, length_, sizeof length);
      lengthHave_ = 0;
      inBody_ = true;
      skipping_ = length > max_;
      remaining_ = length;
      body_.clear();
      if (!skipping_) body_.reserve(std::min<std::size_t>(length, firstReserve));
    }
    const std::size_t take = std::min<std::size_t>(size - consumed, remaining_);
    if (!skipping_) body_.append(reinterpret_cast<const char*>(data + consumed), take);
    consumed += take;
    remaining_ -= static_cast<std::uint32_t>(take);
    if (remaining_ == 0) {
      inBody_ = false;
      return skipping_ ? FrameStatus::tooLarge : FrameStatus::frame;
    }
  }
  return FrameStatus::needMore;
}

std::string FrameReader::take() { return std::exchange(body_, std::string()); }

}  // namespace velmora::agent
