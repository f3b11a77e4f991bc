// One download task handed over by another process, and the tasks of one hand-off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/large_memory.h"
#include "platform/sockets.h"
#include "tasks/shared_text.h"

namespace velmora {

// A handed-over connection. The record and all its copies share one; the last holder closes it.
struct SharedSocket {
  explicit SharedSocket(platform::SocketHandle h) : handle(h) {}
  SharedSocket(const SharedSocket&) = delete;
  SharedSocket& operator=(const SharedSocket&) = delete;
  ~SharedSocket();
  platform::SocketHandle handle;
};

// Takes blocks of received data from the platform's large-block memory once they are big.
template <typename T>
using ReceivedBytesAllocator =
    platform::BlockAllocator<T, platform::largeBlockSize, platform::allocateLarge,
                             platform::freeLarge>;

// Bytes already received on a handed-over connection, shared by a record and its copies.
using ReceivedBytes = std::vector<std::uint8_t, ReceivedBytesAllocator<std::uint8_t>>;

// The texts are shared, not copied, between a record and its copies, and between the records
// of one list that carry a text over. A record holds what the script receives, and the
// connection and bytes a sender handed over; what else a list may say about a task is
// read past.
struct TaskRecord {
  std::shared_ptr<SharedSocket> socket;                 // null: no connection
  std::shared_ptr<const ReceivedBytes> recvData;        // null: no bytes
  SharedText url;
  SharedText referer;
  SharedText cookie;
  SharedText statClick;
  SharedText browser;
  SharedText fileName;
  std::int32_t specialType = 0;

  platform::SocketHandle socketHandle() const {
    return socket ? socket->handle : platform::invalidSocket;
  }
  std::int32_t recvDataSize() const {
    return recvData ? static_cast<std::int32_t>(recvData->size()) : 0;
  }
};

// Every text field of a record.
inline constexpr SharedText TaskRecord::*taskTextFields[] = {
    &TaskRecord::url,       &TaskRecord::referer, &TaskRecord::cookie,
    &TaskRecord::statClick, &TaskRecord::browser, &TaskRecord::fileName,
};

// Whether two records are copies of one: the same stored texts, connection and received
// bytes, and the same specialType. Records with equal texts stored apart are not; the check
// costs the same whatever the texts hold.
bool sameRecord(const TaskRecord& a, const TaskRecord& b) noexcept;

// One hand-off's tasks in order, delivered to the script in one call. A list's tasks that change nothing repeat the task before
// them, so it keeps one record for each run of equal consecutive tasks, with the
// index one past the run's last task: a list of 50,000 tasks that carry one task's texts
// over costs one record. Tasks are read only; a task is added at the end, as a new record
// or as one more task of the last run.
// Copying a record copies its numbers and shares its texts, connection and received bytes,
// so the tasks of a run share them too.
class HandOffTasks {
 public:
  struct Run {
    TaskRecord record;
    std::uint32_t end;  // one past the run's last task
  };

  // Walks the tasks in order, yielding each run's record as many times as the run is long.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TaskRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = const TaskRecord*;
    using reference = const TaskRecord&;

    const_iterator() = default;
    reference operator*() const { return run_->record; }
    pointer operator->() const { return &run_->record; }
    const_iterator& operator++() {
      if (++index_ == run_->end) ++run_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    friend class HandOffTasks;
    const_iterator(const Run* run, std::uint32_t index) : run_(run), index_(index) {}
    const Run* run_ = nullptr;
    std::uint32_t index_ = 0;
  };
  using value_type = TaskRecord;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const TaskRecord&;
  using const_reference = const TaskRecord&;
  using iterator = const_iterator;

  HandOffTasks() = default;
  // Each record a task of its own.
  HandOffTasks(std::initializer_list<TaskRecord> records);
  template <std::input_iterator Iterator>
  HandOffTasks(Iterator first, Iterator last) {
    for (; first != last; ++first) push_back(*first);
  }

  // Adds a task after the last.
  void push_back(const TaskRecord& record) { append(TaskRecord(record)); }
  void push_back(TaskRecord&& record) { append(std::move(record)); }
  // Adds a task equal to the last one, which must exist, without another record.
  void repeatLast();

  std::size_t size() const noexcept { return runs_.empty() ? 0 : runs_.back().end; }
  bool empty() const noexcept { return runs_.empty(); }
  // Room for this many runs.
  void reserve(std::size_t runs) { runs_.reserve(runs); }
  // Gives back the room that no run uses (where memory allows).
  void shrink_to_fit() noexcept { runs_.shrink_to_fit(); }
  void clear() noexcept {
    runs_.clear();
    blockBytes_ = 0;
  }
  // Counts the bytes of a block (TextBlock) that the texts of these tasks point into: held
  // as long as the tasks are, counted once however many texts it has.
  void countBlock(std::size_t bytes) noexcept { blockBytes_ += bytes; }
  std::size_t blockBytes() const noexcept { return blockBytes_; }

  const TaskRecord& front() const { return runs_.front().record; }
  const TaskRecord& back() const { return runs_.back().record; }

  const_iterator begin() const noexcept { return const_iterator(runs_.data(), 0); }
  const_iterator end() const noexcept {
    return const_iterator(runs_.data() + runs_.size(), static_cast<std::uint32_t>(size()));
  }

  // The runs in order: what holds each record once, however many tasks repeat it.
  const std::vector<Run>& runs() const noexcept { return runs_; }

 private:
  void append(TaskRecord&& record);

  std::vector<Run> runs_;
  std::size_t blockBytes_ = 0;
};

// The memory that a hand-off's tasks hold: their records, texts and received bytes, a text
// or block that a run shares with the run before it counted once.
std::size_t heldBytes(const HandOffTasks& tasks) noexcept;

// The text without the CRs and LFs at its end.
std::u16string_view withoutLineEnds(std::u16string_view text);

// The url setter: the text up to its first NUL, without the CRs and LFs at its end.
void setUrl(TaskRecord& record, std::u16string_view text);

// The other text setters: the text up to its first NUL.
void setText(SharedText& field, std::u16string_view text);

// A record for a link, as the link hand-off makes it: url, label and sender, in that order.
TaskRecord makeLinkRecord(std::u16string_view url, std::u16string_view statClick,
                          std::u16string_view browser);

}  // namespace velmora
