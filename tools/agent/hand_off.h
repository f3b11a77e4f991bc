// Which window message carries a request's downloads, so that each field reaches the
// script exactly as the extension sent it, and the bytes of that message.
//
// Each candidate message is written and then read back with the window's own readers
// (readTaskList, readTextTaskMessage); it is taken only when every text of every item comes
// back unchanged. A task list in a shared section is tried first: it carries one item or
// many. One item that the list does not give back goes in a text task message when that
// gives it back. What neither gives back is refused, with what each did to the first text
// it changed, and no field is changed to make it fit. A NUL ends a delivered text, so
// nothing that holds one is tried.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/agent/request.h"

namespace velmora::agent {

enum class HandOffVia {
  taskList,  // `bytes` is the list (UTF-16 variant) for a section announced by 0x2418
  textTask,  // `bytes` is the WM_COPYDATA kind 2 data: the base64 carrier, UTF-16 with NUL
};

struct HandOff {
  HandOffVia via = HandOffVia::taskList;
  std::vector<std::uint8_t> bytes;
};

struct HandOffPlan {
  std::optional<HandOff> handOff;  // set when a message can carry the items
  Problem problem;                 // otherwise why not
};

// The items in order, each with `browser` as its browser.
HandOffPlan planHandOff(const std::vector<DownloadItem>& items, std::string_view browser);

}  // namespace velmora::agent
