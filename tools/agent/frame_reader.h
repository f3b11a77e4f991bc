// The messages a browser writes to its native host: a 32-bit length in this machine's byte
// order, then that many bytes. The reader takes the stream in whatever pieces it arrives and
// never holds more than one message below the cap; a longer message is skipped whole,
// without being kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::agent {

// The largest message kept (64 MiB): far above any request of a page's links, and the
// largest container a task list can be handed over in.
inline constexpr std::uint32_t maxRequestBytes = 64u << 20;

enum class FrameStatus {
  needMore,  // every byte given was taken; the message is not complete yet
  frame,     // a message is complete: take() it
  tooLarge,  // a message over the cap has been skipped to its end
};

class FrameReader {
 public:
  explicit FrameReader(std::uint32_t maxFrame = maxRequestBytes) : max_(maxFrame) {}

  // Takes bytes until a message completes or the bytes are used up; `consumed` says how
  // many were taken. Call again with the rest after frame or tooLarge.
  FrameStatus feed(const std::uint8_t* data, std::size_t size, std::size_t& consumed);

  // The message that feed() reported complete.
  std::string take();

  // Whether the stream so far ends inside a message (its length or its bytes begun).
  bool midFrame() const { return lengthHave_ > 0 || inBody_; }
  // Whether that message is one over the cap.
  bool skipping() const { return inBody_ && skipping_; }

 private:
  std::uint32_t max_;
  std::uint8_t length_[4] = {};
  std::size_t lengthHave_ = 0;
  bool inBody_ = false;
  bool skipping_ = false;
  std::uint32_t remaining_ = 0;
  std::string body_;
};

}  // namespace velmora::agent
