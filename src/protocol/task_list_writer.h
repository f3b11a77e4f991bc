// Builds task lists for senders and tests, in either variant, byte for byte as the reader
// expects them. Refusals come as results, not exceptions: an entry that cannot be written
// as given (a text over 8192 bytes, received data over 50 MiB, a protocol record that is
// not 628 bytes, text the variant cannot carry) makes the call return false, leaves the
// list as it was, and error() says why.
//
// A list is built in order: the header setters at any time, then for each task
// beginTask() followed by its entries. taskCount and each entryCount are counted as the
// tasks and entries are written, unless overridden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/task_list_format.h"

namespace velmora {

class TaskListWriter {
 public:
  explicit TaskListWriter(TaskListVariant variant);

  TaskListVariant variant() const { return variant_; }

  // The four opaque header words; zeros unless set.
  void setHeaderWords(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                      std::uint32_t word3);
  // 0 (the default) lets the reader's sender-program test apply.
  void setSkipOriginTest(std::int32_t value);
  // Writes `count` as taskCount instead of the number of tasks begun: 0 or less for a list
  // without tasks, or more than were written for a list that ends early.
  void setTaskCount(std::int32_t count);

  // Starts the next task section.
  bool beginTask();
  // Writes `count` as the current task's entryCount instead of the number of its entries.
  bool setEntryCount(std::int32_t count);

  // A key with a text value. In the UTF-16 variant an 8-bit text is UTF-8 and must be
  // valid; in the ANSI variant it is taken as code-page bytes, and a UTF-16 text may hold
  // only units below U+0080. An 8-bit key may go with a UTF-16 value (the taskListKey
  // names are 8-bit).
  bool text(std::string_view key, std::string_view value);
  bool text(std::string_view key, std::u16string_view value);
  bool text(std::u16string_view key, std::u16string_view value);

  // "PROTOCOLINFO" with its 628-byte record.
  bool protocolInfo(std::span<const std::uint8_t> record);
  // "RECVDATA" with the bytes already received on the handed-over connection.
  bool receivedData(std::span<const std::uint8_t> bytes);
  // "TASKOPTION" with its bare integer.
  bool taskOption(std::int32_t options);

  // Escape hatches for lists that break the rules on purpose. rawEntry counts one entry
  // and writes its key (any spelling) as a text field; the value is then written with
  // rawWord and rawBytes. countEntry counts an entry and writes nothing. rawWord and
  // rawBytes append exactly what they are given, wherever the list stands.
  bool rawEntry(std::string_view key);
  bool countEntry();
  bool rawWord(std::uint32_t word);
  bool rawBytes(std::span<const std::uint8_t> bytes);

  // The list as written so far, counts included.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The list's bytes, moved out; the writer is spent.
  std::vector<std::uint8_t> takeBytes() && { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

  // Why the last refused call was refused; empty when none was.
  const std::string& error() const { return error_; }

 private:
  template <typename KeyText, typename ValueText>
  bool textEntry(const std::string& name, KeyText key, ValueText value);
  bool refuse(std::string message);
  bool needTask(std::string_view what);
  bool reserve(std::size_t more, std::string_view what);
  bool encodeText(std::string_view what, std::string_view text, std::vector<std::uint8_t>& out);
  bool encodeText(std::string_view what, std::u16string_view text, std::vector<std::uint8_t>& out);
  bool appendEntry(std::string_view what, const std::vector<std::uint8_t>& key,
                   const std::vector<std::uint8_t>& value);
  void appendTextField(const std::vector<std::uint8_t>& field);
  void appendWord(std::uint32_t word);
  void storeWord(std::size_t offset, std::uint32_t word);
  void addEntry();

  TaskListVariant variant_;
  std::vector<std::uint8_t> bytes_;
  std::string error_;
  std::int32_t tasks_ = 0;
  bool taskCountFixed_ = false;
  bool inTask_ = false;
  std::size_t entryCountOffset_ = 0;
  std::int32_t entries_ = 0;
  bool entryCountFixed_ = false;
};

}  // namespace velmora
