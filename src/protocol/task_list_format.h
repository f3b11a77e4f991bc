// The task-list format that other processes write and the bridge reads, and the names of
// the containers it arrives in. A list is a 24-byte header (four opaque words,
// skipOriginTest, taskCount) followed by task sections (entryCount, then key/value
// entries). Every number is a little-endian 32-bit integer; there are no gaps. A list
// carries no length of its own: its end is the end of its container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sockets.h"
#include "platform/text.h"

namespace velmora {

// The two encodings of a list's texts. Nothing inside a list says which one it uses; the
// container does.
enum class TaskListVariant { utf16, ansi };

inline constexpr std::size_t taskListHeaderSize = 24;

// The largest text field, in bytes (4096 UTF-16 units).
inline constexpr std::uint32_t maxTaskListTextBytes = 8192;
// The most tasks a list may hold; no real list comes near it.
inline constexpr std::int32_t maxTaskListTasks = 100'000;
// The largest "RECVDATA" value, in bytes (50 MiB).
inline constexpr std::uint32_t maxReceivedDataBytes = 52'428'800;
// "PROTOCOLINFO" carries exactly one WSAPROTOCOL_INFOW record.
inline constexpr std::uint32_t protocolInfoBytes = 628;
static_assert(protocolInfoBytes == platform::protocolInfoSize);

// The keys, as the reader compares them (after a..z have become A..Z). All are ASCII, so
// one spelling serves both variants. Senders also write keys for the manager's own use
// ("CHARSET" and the keys after it); the module reads their values past, as it does
// any key it does not know.
namespace taskListKey {
inline constexpr std::string_view url = "URL";
inline constexpr std::string_view fileName = "FILENAME";
inline constexpr std::string_view referUrl = "REFERURL";
inline constexpr std::string_view cookie = "COOKIE";
inline constexpr std::string_view statClick = "STATCLICK";
inline constexpr std::string_view browser = "BROWSER";
inline constexpr std::string_view originExplorer = "ORIGINEXPLORER";
inline constexpr std::string_view charset = "CHARSET";
inline constexpr std::string_view comments = "COMMENTS";
inline constexpr std::string_view cid = "CID";
inline constexpr std::string_view statUrl = "STATURL";
inline constexpr std::string_view path = "PATH";
inline constexpr std::string_view onlyFromOrigin = "ONLYFROMORIGIN";
inline constexpr std::string_view originThreadCount = "ORIGINTHREADCOUNT";
inline constexpr std::string_view tickCount = "TICKCOUNT";
inline constexpr std::string_view velmoraExist = "VELMORAEXIST";
// The three keys whose values are not text fields.
inline constexpr std::string_view protocolInfo = "PROTOCOLINFO";
inline constexpr std::string_view recvData = "RECVDATA";
inline constexpr std::string_view taskOption = "TASKOPTION";
}  // namespace taskListKey

// What a list reader trims from both ends of a value: the C0 white space, the space,
// U+0085 and U+00A0, and above them the platform's space class. A sender that must keep a
// value as it stands does not put it in a list when it begins or ends with one of these.
inline bool trimmedByTaskList(char16_t unit) {
  if (unit < 0x100) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0;
  }
  return platform::isSpaceClass(unit);
}

// An "ORIGINEXPLORER" value that begins with this (A..Z matching a..z) can make a
// single-task list's specialType 0.
inline constexpr std::u16string_view originExplorerProgram = u"iexplore.exe";

// specialType values.
inline constexpr std::int32_t specialTypeOriginBrowser = 0;
inline constexpr std::int32_t specialTypeSingleTask = 1;
inline constexpr std::int32_t specialTypeListTask = 5;
inline constexpr std::int32_t specialTypeReceivedData = 18;

// The registry container (under HKEY_LOCAL_MACHINE).
inline constexpr std::u16string_view taskListRegistryKey =
    u"SOFTWARE\\Velmora Network\\VelmoraOem\\velmora_backwnd";
inline constexpr std::u16string_view taskListRegistryValueUtf16 = u"VelmoraAgent.TaskList2.Unicode";
inline constexpr std::u16string_view taskListRegistryValueAnsi = u"VelmoraAgent.TaskList2";

// The shared-memory container: prefix, then "_TaskData_", then the announced number as
// eight lower-case hexadecimal digits ("%s_TaskData_%08x").
inline constexpr std::u16string_view sharedTaskDataPrefixUtf16 = u"VelmoraAgent.Unicode";
inline constexpr std::u16string_view sharedTaskDataPrefixAnsi = u"VelmoraAgent";
inline constexpr std::u16string_view sharedTaskDataInfix = u"_TaskData_";

// The section name for a prefix and number: prefix, "_TaskData_", eight lower-case
// hexadecimal digits.
std::u16string sharedTaskDataName(std::u16string_view prefix, std::uint32_t number);

// Whether `name` is a section name of either variant for some number, as
// sharedTaskDataName makes them (the window's sweep of left-behind sections judges no other).
bool isSharedTaskDataName(std::u16string_view name);

}  // namespace velmora
