// The text task message (WM_COPYDATA kind 2): one task as tagged lines of UTF-8, each ended
// by CR LF, the whole encoded in base64.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/text_task_format.h"
#include "tasks/task_record.h"

namespace velmora {

// Room for the decoded message and the zero byte that ends it.
inline constexpr std::size_t maxDecodedTextTaskSize = maxTextTaskMessageBytes;
inline constexpr std::size_t textTaskBufferSize = maxDecodedTextTaskSize + 1;

// The hand-off of a text task message: its one task, or none when the message holds none.
HandOffTasks textTaskHandOff(std::u16string_view text);

// The task of a carrier text: its base64 decoded (at most maxDecodedTextTaskSize bytes, up to
// the first zero byte) and read by readDecodedTextTask.
std::optional<TaskRecord> readTextTaskMessage(std::u16string_view carrier);

// The task of a decoded message. None when the message lacks "url: " or CR LF, when its
// first "url: " comes after its first CR LF, or when the url is empty once percent-decoded.
// The url gets "http://" in front unless it begins with "http://", "https://" or "ftp://"
// in any letter case. The other tags are found anywhere after the first line end, the
// first of each counting: the rules that senders have been written against, odd as they look.
std::optional<TaskRecord> readDecodedTextTask(std::string_view message);

}  // namespace velmora
