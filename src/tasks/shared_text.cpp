#include "tasks/shared_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace velmora {

SharedText::SharedText(std::u16string_view text) {
  if (text.empty()) return;
  constexpr std::size_t most = (std::numeric_limits<std::size_t>::max() / 2 - sizeof(Body)) / 2;
  if (text.size() > most) throw std::bad_alloc();
  void* block = ::operator new(sizeof(Body) + text.size() * sizeof(char16_t));
  Body* body = new (block) Body;
  body->length = text.size();
  body->holders.store(1, std::memory_order_relaxed);
  std::memcpy(reinterpret_cast<char16_t*>(body + 1), text.data(), text.size() * sizeof(char16_t));
  head_ = body;
}

SharedText::SharedText(TextBlock& block, const char16_t* units, std::size_t size) {
  if (size == 0) return;
  // The length shares its word with the flags (a gigabyte of units, on 32 bits).
  if ((size & flags) != 0) throw std::bad_alloc();
  Slice* slice = block.newSlice();
  slice->length |= size;
  slice->start = units;
  block.hold();
  head_ = slice;
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  other.hold();
  release();
  head_ = other.head_;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    release();
    head_ = other.head_;
    other.head_ = nullptr;
  }
  return *this;
}

void SharedText::hold() const noexcept {
  if (!head_) return;
  if (inBlock()) {
    TextBlock::of(head_)->hold();
  } else {
    static_cast<Body*>(head_)->holders.fetch_add(1, std::memory_order_relaxed);
  }
}

// Copies may be released on either thread: the last holder frees the text (or the block).
void SharedText::release() noexcept {
  if (!head_) return;
  if (inBlock()) {
    // The record stays in its chunk, which goes with the block.
    TextBlock::of(head_)->release();
  } else {
    Body* body = static_cast<Body*>(head_);
    if (body->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      body->~Body();
      ::operator delete(body);
    }
  }
  head_ = nullptr;
}

TextBlock* TextBlock::make(platform::MappedBytes bytes) noexcept {
  return new (std::nothrow) TextBlock(std::move(bytes));
}

TextBlock::~TextBlock() {
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    ::operator delete(chunks_[i], std::align_val_t{bytesOfChunk(i)});
  }
}

void TextBlock::discardBefore(const char16_t* units) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(units);
  const auto start = reinterpret_cast<std::uintptr_t>(data());
  if (at > start && at - start <= size()) bytes_.discardBefore(at - start);
}

void TextBlock::release() noexcept {
  if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

SharedText::Slice* TextBlock::newSlice() {
  static_assert(sizeof(SharedText::Slice) >= sizeof(TextBlock*));
  if (usedInChunk_ == slotsInChunk_) {
    if (chunks_.size() == chunks_.capacity()) chunks_.reserve(std::max<std::size_t>(16, 2 * chunks_.size()));
    const std::size_t bytes = bytesOfChunk(chunks_.size());
    void* chunk = ::operator new(bytes, std::align_val_t{bytes});
    chunks_.push_back(chunk);  // room was made above: this cannot throw
    // The chunk's first slot names its block.
    *static_cast<TextBlock**>(chunk) = this;
    usedInChunk_ = 1;
    slotsInChunk_ = bytes / sizeof(SharedText::Slice);
  }
  auto* slots = static_cast<SharedText::Slice*>(chunks_.back());
  auto* slice = new (&slots[usedInChunk_++]) SharedText::Slice;
  slice->length = SharedText::inBlockFlag | (chunks_.size() == 1 ? SharedText::firstChunkFlag : 0);
  return slice;
}

}  // namespace velmora
