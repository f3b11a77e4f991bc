#include "tasks/shared_text.h"

#include <cstring>
#include <limits>
#include <new>

namespace velmora {

SharedText::SharedText(std::u16string_view text) {
  if (text.empty()) return;
  constexpr std::size_t most = (std::numeric_limits<std::size_t>::max() - sizeof(Body)) / 2;
  if (text.size() > most) throw std::bad_alloc();
  void* block = ::operator new(sizeof(Body) + text.size() * sizeof(char16_t));
  body_ = new (block) Body{{1}, text.size()};
  std::memcpy(body_->units(), text.data(), text.size() * sizeof(char16_t));
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  other.hold();
  release();
  body_ = other.body_;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    release();
    body_ = other.body_;
    other.body_ = nullptr;
  }
  return *this;
}

// Copies may be released on either thread: the last holder frees the text.
void SharedText::release() noexcept {
  if (body_ && body_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    body_->~Body();
    ::operator delete(body_);
  }
  body_ = nullptr;
}

}  // namespace velmora
