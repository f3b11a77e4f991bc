// The text of a task record. Its copies share one immutable text instead of copying it, so
// the records of a list that carry a text over from task to task cost that text once, and a
// delivery can tell a text it has already turned into a script string by its identity.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapping.h"

namespace velmora {

class TextBlock;

class SharedText {
 public:
  SharedText() noexcept = default;
  // Implicit, so that a field is set as a std::u16string would be. Each makes a text of its
  // own (the empty text holds nothing); only copying a SharedText shares.
  SharedText(std::u16string_view text);
  SharedText(const std::u16string& text) : SharedText(std::u16string_view(text)) {}
  SharedText(const char16_t* text) : SharedText(std::u16string_view(text)) {}
  // A text that is `size` units of `block` from `units` on, which must lie in the block and
  // be aligned for char16_t: nothing is copied, and the text holds the block. Throws
  // std::bad_alloc when there is no memory for its record.
  SharedText(TextBlock& block, const char16_t* units, std::size_t size);

  SharedText(const SharedText& other) noexcept : head_(other.head_) { hold(); }
  SharedText(SharedText&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText() { release(); }

  operator std::u16string_view() const noexcept { return view(); }
  operator std::u16string() const { return str(); }
  std::u16string_view view() const noexcept {
    return head_ ? std::u16string_view(units(), size()) : std::u16string_view();
  }
  std::u16string str() const { return std::u16string(view()); }
  const char16_t* data() const noexcept { return head_ ? units() : nullptr; }
  std::size_t size() const noexcept { return head_ ? head_->length & ~flags : 0; }
  bool empty() const noexcept { return head_ == nullptr; }
  // The memory of the stored text, shared by every copy. A text in a block counts its
  // record only: the block is counted once by the hand-off that holds it.
  std::size_t heldBytes() const noexcept {
    if (!head_) return 0;
    return inBlock() ? sizeof(Slice) : sizeof(Body) + size() * sizeof(char16_t);
  }

  // The one stored text behind this value: the same for a text and every copy made of it,
  // different for texts made apart (even when their units are equal), null for the empty
  // text. It stays valid while any copy lives.
  const void* identity() const noexcept { return head_; }
  // The block the text lies in; null for a text of its own and for the empty text.
  TextBlock* block() const noexcept;

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.head_ == b.head_ || a.view() == b.view();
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
  friend class TextBlock;
  static constexpr std::size_t inBlockFlag = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  // A text in a block whose record is in the block's first, small chunk.
  static constexpr std::size_t firstChunkFlag = inBlockFlag >> 1;
  static constexpr std::size_t flags = inBlockFlag | firstChunkFlag;

  // What every stored text starts with: its length in units, with the flags for a text
  // in a block.
  struct Head {
    std::size_t length;
  };
  // A text of its own: the holder count, and the units after it in the same allocation.
  struct Body : Head {
    std::atomic<std::size_t> holders;
  };
  // A text in a block: where its units are. Its holders are the block's.
  struct Slice : Head {
    const char16_t* start;
  };
  static_assert(alignof(Body) >= alignof(char16_t));

  bool inBlock() const noexcept { return (head_->length & inBlockFlag) != 0; }
  const char16_t* units() const noexcept {
    return inBlock() ? static_cast<const Slice*>(head_)->start
                     : reinterpret_cast<const char16_t*>(static_cast<const Body*>(head_) + 1);
  }
  void hold() const noexcept;
  void release() noexcept;

  Head* head_ = nullptr;
};

// Bytes that texts point into instead of copying them: a section copied into memory of the
// module's own (platform::mapSection), so that the list reader's texts need no
// allocation and no copy of their own. Its texts and their copies hold it, and the last to
// go frees it (on either thread); its maker holds it too until it lets it go. Texts are made
// in it on one thread only, before the tasks are handed over.
class TextBlock {
 public:
  // Null when there is no memory for the block's own record.
  static TextBlock* make(platform::MappedBytes bytes) noexcept;
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  // Whether a text was made in it: only then does it outlive its maker's hold.
  bool holdsTexts() const noexcept { return !chunks_.empty(); }
  // Gives back the memory of the block's bytes before `units`, where it can (see
  // MappedBytes::discardBefore), for a holder that knows no text before them will be read
  // again: a delivery, once it has made the script strings of the tasks that lie there.
  void discardBefore(const char16_t* units) noexcept;
  // Whether discardBefore could give anything back.
  bool mayDiscard() const noexcept { return bytes_.mayDiscard(); }
  void hold() noexcept { holders_.fetch_add(1, std::memory_order_relaxed); }
  // Lets go of one hold: the maker's, or a text's.
  void release() noexcept;

 private:
  friend class SharedText;
  explicit TextBlock(platform::MappedBytes bytes) : bytes_(std::move(bytes)) {}
  ~TextBlock();
  // A record for one more text, its flags set; throws std::bad_alloc when there is no
  // memory for it.
  SharedText::Slice* newSlice();
  // The block of a text's record: records are made in chunks aligned to their size, each
  // starting with its block.
  static TextBlock* of(const SharedText::Head* slice) noexcept {
    const std::size_t bytes =
        (slice->length & SharedText::firstChunkFlag) != 0 ? firstChunkBytes : chunkBytes;
    return *reinterpret_cast<TextBlock* const*>(reinterpret_cast<std::uintptr_t>(slice) &
                                                ~(bytes - 1));
  }
  static std::size_t bytesOfChunk(std::size_t index) noexcept {
    return index == 0 ? firstChunkBytes : chunkBytes;
  }

  // The first chunk is small, so that a list of a few tasks takes its records from the heap:
  // a chunk of the large size is mapped and unmapped on its own, and the unmapping stops
  // every thread of the process for a flush.
  static constexpr std::size_t firstChunkBytes = 4 * 1024;
  static constexpr std::size_t chunkBytes = 64 * 1024;
  platform::MappedBytes bytes_;
  std::atomic<std::size_t> holders_{1};
  std::vector<void*> chunks_;
  std::size_t usedInChunk_ = 0;
  std::size_t slotsInChunk_ = 0;
};

inline TextBlock* SharedText::block() const noexcept {
  return head_ && inBlock() ? TextBlock::of(head_) : nullptr;
}

// Holds a block for its maker and lets it go at the end of the scope.
class TextBlockHold {
 public:
  explicit TextBlockHold(TextBlock* block) noexcept : block_(block) {}
  TextBlockHold(const TextBlockHold&) = delete;
  TextBlockHold& operator=(const TextBlockHold&) = delete;
  ~TextBlockHold() {
    if (block_) block_->release();
  }
  TextBlock* get() const noexcept { return block_; }

 private:
  TextBlock* block_;
};

}  // namespace velmora
