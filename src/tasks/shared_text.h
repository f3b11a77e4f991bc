// The text of a task record. Its copies share one immutable text instead of copying it, so
// the records of a list that carry a text over from task to task cost that text once, and a
// delivery can tell a text it has already turned into a script string by its identity.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

class SharedText {
 public:
  SharedText() noexcept = default;
  // Implicit, so that a field is set as a std::u16string would be. Each makes a text of its
  // own (the empty text holds nothing); only copying a SharedText shares.
  SharedText(std::u16string_view text);
  SharedText(const std::u16string& text) : SharedText(std::u16string_view(text)) {}
  SharedText(const char16_t* text) : SharedText(std::u16string_view(text)) {}

  SharedText(const SharedText& other) noexcept : body_(other.body_) { hold(); }
  SharedText(SharedText&& other) noexcept : body_(other.body_) { other.body_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText() { release(); }

  operator std::u16string_view() const noexcept { return view(); }
  operator std::u16string() const { return str(); }
  std::u16string_view view() const noexcept {
    return body_ ? std::u16string_view(body_->units(), body_->size) : std::u16string_view();
  }
  std::u16string str() const { return std::u16string(view()); }
  const char16_t* data() const noexcept { return body_ ? body_->units() : nullptr; }
  std::size_t size() const noexcept { return body_ ? body_->size : 0; }
  bool empty() const noexcept { return body_ == nullptr; }
  // The memory of the stored text, shared by every copy.
  std::size_t heldBytes() const noexcept {
    return body_ ? sizeof(Body) + body_->size * sizeof(char16_t) : 0;
  }

  // The one stored text behind this value: the same for a text and every copy made of it,
  // different for texts made apart (even when their units are equal), null for the empty
  // text. It stays valid while any copy lives.
  const void* identity() const noexcept { return body_; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.body_ == b.body_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::u16string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const SharedText& a, const std::u16string& b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const SharedText& a, const char16_t* b) noexcept {
    return a.view() == std::u16string_view(b);
  }

 private:
  // The holder count and the length, followed in the same block by the units.
  struct Body {
    std::atomic<std::size_t> holders;
    std::size_t size;
    char16_t* units() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  };
  static_assert(alignof(Body) >= alignof(char16_t));

  void hold() const noexcept {
    if (body_) body_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  Body* body_ = nullptr;
};

}  // namespace velmora
