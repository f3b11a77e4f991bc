// Sequences of messages through backgroundWindowProc and dispatchCopyData on a state with a
// counting wake-up. The input is a run of records, each a 12-byte head and its data:
//
//   op (1)  flags (1)  word (4, LE)  lParam (4, LE)  length (2, LE)  data (length, cut at the end)
//
// op % 4: 0 WM_COPYDATA of kind `word` (flag 0x80: one of the five known kinds instead),
// 1 sharedTaskDataMessage, 2 the right-click message with (word, lParam), 3 message `word`
// with wParam lParam and no data block. Flag 0x01: the data block is there (lpData not null).
//
// Kinds 4 and 5 and the shared-memory message read containers, not the message text, so the
// data goes into a container of this process's own and the message points at it: kind 4
// gets the UTF-16 path of a file in a private temporary folder holding the data (flag 0x02:
// the folder itself, 0x04: a missing file), so no path outside that folder is ever opened;
// kind 5 gets a registry stand-in rooted in that folder whose value is the data (0x02: the
// UTF-16 value, else the ANSI one); the shared-memory message names a section of this
// process holding the data (0x04: under the ANSI prefix; 0x02: wParam is `word`, not the tag).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_wake_up.h"
#include "fuzz_support.h"
#include "platform/little_endian.h"
#include "platform/mapping.h"
#include "platform/registry.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_sources.h"
#include "window/background_window.h"
#include "protocol/messages.h"

using velmora::fuzz::require;
using velmora::fuzz::wordAt;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t headSize = 12;
constexpr std::uint32_t knownKinds[] = {1, 2, 4, 5, 8};

fs::path scratch;

std::u16string widePath(const fs::path& path) { return velmora::fuzz::widened(path.string()); }

std::vector<std::uint8_t> utf16Bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  velmora::platform::appendUtf16Le(bytes, text);
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Section numbers of this process only.
std::uint32_t sectionNumber() { return static_cast<std::uint32_t>(getpid()) << 8 | 0xF0; }

void removeRegistryValues() {
  std::string error;
  velmora::platform::removeLocalMachineValue(velmora::taskListRegistryKey,
                                             velmora::taskListRegistryValueUtf16, error);
  velmora::platform::removeLocalMachineValue(velmora::taskListRegistryKey,
                                             velmora::taskListRegistryValueAnsi, error);
}

// What waits, in short: how many hand-offs and command lines, the newest of each.
struct Snapshot {
  std::size_t handOffs;
  std::size_t newestTasks;
  std::size_t commandLines;
  std::u16string newestCommandLine;
  std::int32_t wParam, lParam;
  int counts[3];
};

Snapshot snapshot(velmora::testing::FakeBridge& bridge) {
  const velmora::BridgeState& state = bridge.state;
  return {state.waitingHandOffs.size(),
          state.waitingHandOffs.empty() ? 0 : state.waitingHandOffs.back().size(),
          state.waitingCommandLines.size(),
          state.waitingCommandLines.empty() ? u"" : state.waitingCommandLines.back(),
          state.rightClickWParam,
          state.rightClickLParam,
          {bridge.wakeUp.counts[0], bridge.wakeUp.counts[1], bridge.wakeUp.counts[2]}};
}

bool unchanged(const Snapshot& a, const Snapshot& b) {
  return a.handOffs == b.handOffs && a.newestTasks == b.newestTasks &&
         a.commandLines == b.commandLines && a.newestCommandLine == b.newestCommandLine &&
         a.wParam == b.wParam && a.lParam == b.lParam && a.counts[0] == b.counts[0] &&
         a.counts[1] == b.counts[1] && a.counts[2] == b.counts[2];
}

// A hand-off adds one waiting hand-off with tasks and one wake-up, or changes nothing.
void requireOneHandOffOrNothing(const Snapshot& before, const Snapshot& after) {
  const int woken = after.counts[0] - before.counts[0];
  require(woken == 0 || woken == 1, "one wake-up a hand-off");
  require(after.handOffs == before.handOffs + woken, "a waiting hand-off for each wake-up");
  require(woken == 0 || after.newestTasks > 0, "no hand-off without tasks waits");
  if (woken == 0) require(unchanged(before, after), "a hand-off without tasks changes nothing");
}

int wakes(const Snapshot& before, const Snapshot& after, velmora::Channel channel) {
  const int i = static_cast<int>(channel);
  return after.counts[i] - before.counts[i];
}

void copyData(velmora::testing::FakeBridge& bridge, std::uint32_t kind, std::uint8_t flags,
              std::uint32_t dwData, const std::vector<std::uint8_t>& bytes) {
  const bool hasData = flags & 0x01;
  std::vector<std::uint8_t> block = bytes;
  if (kind == 4 && hasData) {
    const fs::path file = scratch / "list.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const fs::path named = flags & 0x02 ? scratch : flags & 0x04 ? scratch / "missing.bin" : file;
    block = utf16Bytes(widePath(named));
  } else if (kind == 5) {
    std::string error;
    removeRegistryValues();
    if (!bytes.empty()) {
      velmora::platform::writeLocalMachineValue(
          velmora::taskListRegistryKey,
          flags & 0x02 ? velmora::taskListRegistryValueUtf16 : velmora::taskListRegistryValueAnsi,
          bytes, error);
    }
  }

  // An exactly sized block, so that a read past it is caught.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[block.size() + 1]);
  if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
  velmora::platform::CopyData data;
  data.dwData = dwData;
  data.data = hasData ? exact.get() : nullptr;
  data.size = static_cast<std::uint32_t>(block.size());
  velmora::platform::WindowMessage message;
  message.message = velmora::platform::copyDataMessage;
  message.wParam = kind;
  message.copyData = &data;

  const Snapshot before = snapshot(bridge);
  const std::optional<std::intptr_t> answer = bridge.handle(message);
  const Snapshot after = snapshot(bridge);

  using velmora::Channel;
  const std::u16string text = velmora::copyDataText(data);
  require(answer == velmora::handOffTaken || answer == velmora::handOffRefusedAnswer,
          "a WM_COPYDATA is answered taken or refused");
  if (data.size > velmora::maxCopyDataBytes(kind)) {
    require(unchanged(before, after) && answer == velmora::handOffRefusedAnswer,
            "a block past its kind's limit is refused and changes nothing");
    return;
  }
  switch (kind) {
    case 1:
    case 2:
      if (hasData && !text.empty()) {
        requireOneHandOffOrNothing(before, after);
        require(after.handOffs == before.handOffs || after.newestTasks == 1,
                "a link or text task is one task at most");
      } else {
        require(unchanged(before, after), "an empty link or text task changes nothing");
      }
      break;
    case 4:
    case 5:
      // No regular file with bytes, or no registry value: nothing to read, nothing changes.
      if ((kind == 4 && hasData && (flags & 0x06 || bytes.empty())) || (kind == 5 && bytes.empty())) {
        require(unchanged(before, after), "a container without a list changes nothing");
      }
      requireOneHandOffOrNothing(before, after);
      break;
    case 8:
      require(wakes(before, after, Channel::commandLine) == 1, "a command line wakes its delivery");
      require(after.commandLines == before.commandLines + 1, "every command line waits");
      require(after.newestCommandLine == (hasData ? text : bridge.state.lastCommandLine),
              "the command line is the block's text, or the last one without one");
      break;
    default:
      require(unchanged(before, after) && answer == velmora::handOffRefusedAnswer,
              "an unknown kind is refused and changes nothing");
  }
  require(!hasData || text.size() <= data.size / 2, "the text lies inside the block");
}

void sharedTaskData(velmora::testing::FakeBridge& bridge, std::uint8_t flags, std::uint32_t word,
                    const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t number = sectionNumber();
  const std::u16string_view prefix =
      flags & 0x04 ? velmora::sharedTaskDataPrefixAnsi : velmora::sharedTaskDataPrefixUtf16;
  velmora::platform::OwnedSection section;
  if (!bytes.empty()) {
    std::string error;
    section = velmora::platform::createSection(velmora::sharedTaskDataName(prefix, number), bytes, error);
    require(static_cast<bool>(section), "a section of this process can be made");
  }
  velmora::platform::WindowMessage message;
  message.message = velmora::sharedTaskDataMessage;
  message.wParam = flags & 0x02 ? word : velmora::sharedTaskDataTag;
  message.lParam = number;

  const Snapshot before = snapshot(bridge);
  bridge.handle(message);
  const Snapshot after = snapshot(bridge);
  if (message.wParam != velmora::sharedTaskDataTag) {
    require(unchanged(before, after), "another tag changes nothing");
  } else {
    requireOneHandOffOrNothing(before, after);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-dispatch-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  setenv("VELMORA_REGISTRY_ROOT", (scratch / "registry").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every input starts from nothing, so that a finding replays alone.
  velmora::testing::FakeBridge bridge;
  removeRegistryValues();

  std::size_t at = 0;
  while (size - at >= headSize) {
    const std::uint8_t* head = data + at;
    const std::uint8_t op = head[0] % 4;
    const std::uint8_t flags = head[1];
    const std::uint32_t word = wordAt(head + 2);
    const std::uint32_t lParam = wordAt(head + 6);
    const std::size_t length = std::min<std::size_t>(velmora::platform::loadLe16(head + 10), size - at - headSize);
    const std::vector<std::uint8_t> bytes(head + headSize, head + headSize + length);
    at += headSize + length;

    switch (op) {
      case 0:
        copyData(bridge, flags & 0x80 ? knownKinds[word % 5] : word, flags, lParam, bytes);
        break;
      case 1:
        sharedTaskData(bridge, flags, word, bytes);
        break;
      case 2: {
        velmora::platform::WindowMessage message;
        message.message = velmora::rightClickMessage;
        message.wParam = word;
        message.lParam = lParam;
        bridge.handle(message);
        require(bridge.state.rightClickWaiting &&
                    bridge.state.rightClickWParam == static_cast<std::int32_t>(word) &&
                    bridge.state.rightClickLParam == static_cast<std::int32_t>(lParam),
                "the right-click pair as sent");
        break;
      }
      default: {
        // The shared-memory message would name a section of another process: op 1 has it.
        if (word == velmora::sharedTaskDataMessage) break;
        velmora::platform::WindowMessage message;
        message.message = word;
        message.wParam = lParam;
        const Snapshot before = snapshot(bridge);
        bridge.handle(message);
        const Snapshot after = snapshot(bridge);
        if (word != velmora::rightClickMessage) require(unchanged(before, after), "another message changes nothing");
        break;
      }
    }
  }
  return 0;
}
