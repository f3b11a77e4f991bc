// One reading algorithm for both variants; they differ only in how a text field's bytes
// become a key and a value. The key map for a list holds only the keys that fill a field
// the script receives or decide specialType. Every other key is accepted and has no
// effect, so its value is checked and skipped without being decoded: among them are the
// texts and numbers that senders write for the manager's own use ("CHARSET", "TICKCOUNT",
// ...), which nothing here would read, and "TASKOPTION", whose word is read past.
#include "tasklist/task_list_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/little_endian.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "protocol/task_list_file_name.h"
#include "protocol/task_list_format.h"
#include "tasks/text_conversions.h"

namespace velmora {

namespace {

// The keys the reader acts on. The text keys come first; they index the key map.
enum class Key : std::uint8_t {
  url,
  fileName,
  referUrl,
  cookie,
  statClick,
  browser,
  originExplorer,
  protocolInfo,
  recvData,
  taskOption,
  other,
};
constexpr std::size_t textKeyCount = static_cast<std::size_t>(Key::originExplorer) + 1;

struct KnownKey {
  std::string_view name;
  Key key;
};

constexpr KnownKey knownKeys[] = {
    {taskListKey::url, Key::url},
    {taskListKey::fileName, Key::fileName},
    {taskListKey::referUrl, Key::referUrl},
    {taskListKey::cookie, Key::cookie},
    {taskListKey::statClick, Key::statClick},
    {taskListKey::browser, Key::browser},
    {taskListKey::originExplorer, Key::originExplorer},
    {taskListKey::protocolInfo, Key::protocolInfo},
    {taskListKey::recvData, Key::recvData},
    {taskListKey::taskOption, Key::taskOption},
};

constexpr std::size_t longestKnownKey = [] {
  std::size_t longest = 0;
  for (const KnownKey& known : knownKeys) longest = std::max(longest, known.name.size());
  return longest;
}();

// A key, its letters a..z turned into A..Z, against the known names. Every known name is
// ASCII, so a key holding any other unit is none of them.
template <typename Unit>
Key classifyKey(const Unit* units, std::size_t count) {
  if (count == 0 || count > longestKnownKey) return Key::other;
  char upper[longestKnownKey];
  for (std::size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
    if (unit >= 0x80) return Key::other;
    upper[i] = static_cast<char>(platform::asciiUpper(unit));
  }
  for (const KnownKey& known : knownKeys) {
    if (known.name.size() == count && known.name[0] == upper[0] &&
        std::memcmp(known.name.data(), upper, count) == 0) {
      return known.key;
    }
  }
  return Key::other;
}

std::u16string_view trimmed(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && trimmedByTaskList(text[begin])) ++begin;
  while (end > begin && trimmedByTaskList(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The unread rest of the blob. Every read is checked against it before it happens.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

  bool word(std::uint32_t& out) {
    if (left_ < 4) return false;
    out = platform::loadLe32(data_);
    data_ += 4;
    left_ -= 4;
    return true;
  }

  bool bytes(std::size_t count, const std::uint8_t*& out) {
    if (count > left_) return false;
    out = data_;
    data_ += count;
    left_ -= count;
    return true;
  }

  std::size_t left() const { return left_; }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

// A text field's bytes, not yet decoded.
struct Field {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

bool readField(Cursor& cursor, Field& field) {
  std::uint32_t count = 0;
  if (!cursor.word(count)) return false;
  // Taken unsigned, a negative count lies above the limit as well.
  if (count > maxTaskListTextBytes) return false;
  field.size = count;
  return cursor.bytes(count, field.data);
}

// Eight bytes at a time for the scans below; memcpy makes the loads safe at any alignment.
std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether one of the four 16-bit lanes of a word is zero. The lanes are the byte pairs
// (0,1), (2,3), ... whatever the host's byte order.
bool hasZeroUnit(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0001000100010001;
  constexpr std::uint64_t highs = 0x8000800080008000;
  return ((word - ones) & ~word & highs) != 0;
}

// Whether a file name loses the unit at `i` (protocol/task_list_file_name.h): a backslash
// stays only in front of the unit that keeps it, which goes.
bool droppedFromFileName(std::u16string_view text, std::size_t i) {
  if (text[i] == u'\\') return i + 1 >= text.size() || text[i + 1] != taskListBackslashKeeper;
  return droppedFromTaskListFileName(text[i]);
}

// Whether a file name keeps every unit.
bool keptWholeInFileName(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (droppedFromFileName(text, i)) return false;
  }
  return true;
}

SharedText cleanFileName(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!droppedFromFileName(text, i)) out.push_back(text[i]);
  }
  return out;
}

// The UTF-16 variant: units low byte first; an odd last byte is a unit of its own.
struct Utf16Variant {
  static char16_t unitAt(const Field& field, std::size_t i) {
    const std::size_t low = 2 * i;
    const std::uint32_t high = low + 1 < field.size ? field.data[low + 1] : 0;
    return static_cast<char16_t>(field.data[low] | (high << 8));
  }

  // The number of units before the first NUL unit.
  static std::size_t length(const Field& field) {
    const std::size_t whole = field.size / 2;
    std::size_t i = 0;
    while (i + 4 <= whole && !hasZeroUnit(load64(field.data + 2 * i))) i += 4;
    for (; i < whole; ++i) {
      if ((field.data[2 * i] | field.data[2 * i + 1]) == 0) return i;
    }
    const bool oddUnit = (field.size & 1) != 0 && field.data[field.size - 1] != 0;
    return whole + (oddUnit ? 1 : 0);
  }

  static Key key(const Field& field) {
    const std::size_t n = length(field);
    if (n > longestKnownKey) return Key::other;
    char16_t units[longestKnownKey];
    for (std::size_t i = 0; i < n; ++i) units[i] = unitAt(field, i);
    return classifyKey(units, n);
  }

  // The value, cut at its first NUL and trimmed. With a block, a value that lies whole
  // and aligned in it is a text of the block; otherwise it is copied through `scratch`.
  static SharedText value(const Field& field, std::u16string& scratch, TextBlock* block,
                          bool fileName) {
    std::size_t end = length(field);
    std::size_t begin = 0;
    while (begin < end && trimmedByTaskList(unitAt(field, begin))) ++begin;
    while (end > begin && trimmedByTaskList(unitAt(field, end - 1))) --end;
    if (begin == end) return SharedText();
    // Only the odd last byte, if it is kept, lacks its high byte.
    const std::size_t whole = std::min(end, field.size / 2);
    const std::uint8_t* from = field.data + 2 * begin;
    if constexpr (std::endian::native == std::endian::little) {
      if (block != nullptr && end == whole &&
          reinterpret_cast<std::uintptr_t>(from) % alignof(char16_t) == 0) {
        const auto* units = reinterpret_cast<const char16_t*>(from);
        const std::u16string_view text(units, end - begin);
        if (fileName && !keptWholeInFileName(text)) return cleanFileName(text);
        return SharedText(*block, units, text.size());
      }
    }
    scratch.resize(end - begin);
    char16_t* to = scratch.data();
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, from, 2 * (whole - begin));
    } else {
      for (std::size_t i = 0; i < whole - begin; ++i) {
        to[i] = static_cast<char16_t>(from[2 * i] | (from[2 * i + 1] << 8));
      }
    }
    if (end > whole) to[end - 1 - begin] = field.data[field.size - 1];
    return fileName ? cleanFileName(scratch) : SharedText(scratch);
  }
};

// The ANSI variant: code-page bytes up to the first zero byte. Every code page maps the
// bytes below 0x80 to the same ASCII units, so only other bytes need the conversion.
struct AnsiVariant {
  struct Text {
    std::string_view bytes;
    bool ascii = true;
  };

  static Text text(const Field& field) {
    const auto* chars = reinterpret_cast<const char*>(field.data);
    const void* nul = field.size == 0 ? nullptr : std::memchr(chars, 0, field.size);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chars)
                              : field.size;
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) high |= load64(field.data + i);
    for (; i < n; ++i) high |= field.data[i];
    return Text{std::string_view(chars, n), (high & 0x8080808080808080) == 0};
  }

  // Blocks of eight, which the compiler turns into a few vector instructions.
  static void widen(const std::uint8_t* from, std::size_t count, char16_t* to) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      for (std::size_t k = 0; k < 8; ++k) to[i + k] = from[i + k];
    }
    for (; i < count; ++i) to[i] = from[i];
  }

  static Key key(const Field& field) {
    const Text t = text(field);
    if (t.ascii) return classifyKey(t.bytes.data(), t.bytes.size());
    const std::u16string converted = ansiToUtf16(t.bytes);
    return classifyKey(converted.data(), converted.size());
  }

  static SharedText value(const Field& field, std::u16string& scratch, TextBlock* /*block*/,
                          bool fileName) {
    const Text t = text(field);
    if (t.ascii) {
      const std::string_view bytes = t.bytes;
      std::size_t begin = 0;
      std::size_t end = bytes.size();
      while (begin < end && trimmedByTaskList(static_cast<char16_t>(bytes[begin]))) ++begin;
      while (end > begin && trimmedByTaskList(static_cast<char16_t>(bytes[end - 1]))) --end;
      scratch.resize(end - begin);
      widen(field.data + begin, end - begin, scratch.data());
    } else {
      const std::u16string converted = ansiToUtf16(t.bytes);
      scratch.assign(trimmed(converted));
    }
    return fileName ? cleanFileName(scratch) : SharedText(scratch);
  }
};

// The key map: one slot per key that fills a field. A slot keeps its value from task to
// task, so a task that does not give a key gets the value of the last task that did: senders
// rely on this carry-over. The records share the slot's text, so a carried text costs once.
// A key not yet given has the empty text.
using KeyMap = std::array<SharedText, textKeyCount>;

const SharedText& lookUp(const KeyMap& map, Key key) { return map[static_cast<std::size_t>(key)]; }

bool startsWithOriginProgram(std::u16string_view text) {
  if (text.size() < originExplorerProgram.size()) return false;
  for (std::size_t i = 0; i < originExplorerProgram.size(); ++i) {
    if (platform::asciiLower(text[i]) != originExplorerProgram[i]) return false;
  }
  return true;
}

void fillRecord(TaskRecord& record, const KeyMap& map) {
  // A value is cut at its first NUL and trimmed of white space, CR and LF among it, when it
  // is read, so it is what the url setter would make of it. The file name was cleaned when
  // it was read. An absent key has an empty value, which is also the field's initial one.
  record.url = lookUp(map, Key::url);
  record.fileName = lookUp(map, Key::fileName);
  record.referer = lookUp(map, Key::referUrl);
  record.cookie = lookUp(map, Key::cookie);
  record.statClick = lookUp(map, Key::statClick);
  record.browser = lookUp(map, Key::browser);
}

// Replaces the record's connection: the earlier one is closed here, as its only holder.
void handOffSocket(TaskRecord& record, const std::uint8_t* protocolInfo) {
  record.socket.reset();
  const platform::SocketHandle handle = platform::openSharedSocket(
      std::span<const std::uint8_t, platform::protocolInfoSize>(protocolInfo,
                                                                platform::protocolInfoSize));
  if (handle == platform::invalidSocket) return;
  try {
    record.socket = std::make_shared<SharedSocket>(handle);
  } catch (const std::bad_alloc&) {
    platform::closeSocket(handle);
  }
}

// One copy of the received bytes, straight from the blob; no memory leaves it empty.
void storeReceivedData(TaskRecord& record, const std::uint8_t* data, std::size_t size) {
  record.recvData.reset();
  if (size == 0) return;
  try {
    record.recvData = std::make_shared<const ReceivedBytes>(data, data + size);
  } catch (const std::bad_alloc&) {
  }
}

// Reads the tasks after the header. Returns false where a malformed entry, the blob's end or
// the task limit stops the read; the task being built is dropped then, and its connection
// closed.
template <typename Variant>
bool readTasks(Cursor& cursor, std::int32_t taskCount, bool skipOriginTest, HandOffTasks& queue,
               TextBlock* block) {
  const std::int32_t listKind = taskCount <= 1 ? specialTypeSingleTask : specialTypeListTask;
  KeyMap map;
  std::u16string decoded;
  // No list needs more tasks than the limit: one that claims more is read as far as that
  // and is malformed there.
  const std::int32_t tasksRead = std::min(taskCount, maxTaskListTasks);
  // Every task takes at least its entry count, so a count beyond that is not believed.
  // Room for a record a task is taken before the texts: a block that grew among them left
  // the host holding far more memory after the hand-off. What runs of equal tasks leave
  // unused is given back once the list is read.
  const std::size_t expected =
      std::min<std::size_t>(static_cast<std::size_t>(tasksRead), cursor.left() / 4);
  queue.reserve(queue.runs().size() + expected);

  for (std::int32_t task = 0; task < tasksRead; ++task) {
    TaskRecord record;
    bool receivedBytes = false;

    std::uint32_t entryWord = 0;
    if (!cursor.word(entryWord)) return false;
    const auto entryCount = static_cast<std::int32_t>(entryWord);
    for (std::int32_t entry = 0; entry < entryCount; ++entry) {
      Field keyField;
      if (!readField(cursor, keyField)) return false;
      const Key key = Variant::key(keyField);
      switch (key) {
        case Key::protocolInfo: {
          std::uint32_t size = 0;
          const std::uint8_t* info = nullptr;
          if (!cursor.word(size) || size != protocolInfoBytes) return false;
          if (!cursor.bytes(protocolInfoBytes, info)) return false;
          handOffSocket(record, info);
          break;
        }
        case Key::recvData: {
          std::uint32_t size = 0;
          const std::uint8_t* data = nullptr;
          if (!cursor.word(size) || size > maxReceivedDataBytes) return false;
          if (!cursor.bytes(size, data)) return false;
          storeReceivedData(record, data, size);
          receivedBytes = size != 0;
          break;
        }
        case Key::taskOption: {
          // Its one word concerns how the manager names the file; nothing here uses it.
          std::uint32_t options = 0;
          if (!cursor.word(options)) return false;
          break;
        }
        default: {
          Field valueField;
          if (!readField(cursor, valueField)) return false;
          if (key == Key::other) break;
          map[static_cast<std::size_t>(key)] =
              Variant::value(valueField, decoded, block, key == Key::fileName);
          break;
        }
      }
    }

    fillRecord(record, map);
    if (receivedBytes) {
      record.specialType = specialTypeReceivedData;
    } else if (listKind == specialTypeSingleTask && !skipOriginTest &&
               startsWithOriginProgram(lookUp(map, Key::originExplorer))) {
      record.specialType = specialTypeOriginBrowser;
    } else {
      record.specialType = listKind;
    }
    // A task that changes nothing, as one without entries does, is a copy of the task before
    // it: one more task of the last run, which costs no record.
    if (!queue.empty() && sameRecord(record, queue.back())) {
      queue.repeatLast();
    } else {
      queue.push_back(std::move(record));
    }
  }
  return tasksRead == taskCount;
}

template <typename Variant>
std::int32_t readTaskListOf(const std::uint8_t* blob, std::size_t blobSize, HandOffTasks& queue,
                            TaskListHeader* header, TextBlock* block) noexcept {
  // A container is sized in 32 bits; anything larger is no task list.
  if (blob == nullptr || blobSize < taskListHeaderSize ||
      static_cast<std::uint64_t>(blobSize) > std::numeric_limits<std::uint32_t>::max()) {
    return 0;
  }
  Cursor cursor(blob, blobSize);
  std::uint32_t words[6];
  for (std::uint32_t& word : words) cursor.word(word);
  const bool skipOriginTest = words[4] != 0;
  if (header != nullptr) {
    std::copy_n(words, 4, header->words);
    header->skipOriginTest = skipOriginTest ? 1 : 0;
  }
  const auto taskCount = static_cast<std::int32_t>(words[5]);
  if (taskCount <= 0) return taskCount;

  std::int32_t result = 0;
  try {
    result = readTasks<Variant>(cursor, taskCount, skipOriginTest, queue, block) ? taskCount : 0;
  } catch (const std::exception&) {
    // Out of memory for a record or a text: the tasks appended so far stay.
  }
  queue.shrink_to_fit();
  return result;
}

}  // namespace

std::int32_t readTaskList(TaskListVariant variant, const std::uint8_t* blob,
                          std::size_t blobSize, HandOffTasks& queue, TaskListHeader* header,
                          TextBlock* block) {
  switch (variant) {
    case TaskListVariant::utf16:
      return readTaskListOf<Utf16Variant>(blob, blobSize, queue, header, block);
    case TaskListVariant::ansi:
      return readTaskListOf<AnsiVariant>(blob, blobSize, queue, header, block);
  }
  return 0;
}

}  // namespace velmora
