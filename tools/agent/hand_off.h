// Which window message carries a request's downloads, so that each field reaches the
// script exactly as the extension sent it, and the bytes of that message.
//
// A task list in a shared section comes first: it carries one item or many, every field
// as it stands, with three limits: texts of at most 4096 UTF-16 units, no white space at
// either end (the reader trims it), and a file name without CR, LF or ? " * / : < > |
// (a backslash is written as "\*", which the reader turns back into one). One item that
// the list cannot carry goes in a text task message when that can carry it: a url that
// begins with http://, https:// or ftp:// and does not end in CR or LF, no value holding
// CR LF or the tag of a line the window would find in it first, the whole at most 10,239
// bytes. A NUL ends a delivered text, so no message carries it. What neither carries is
// refused, and no field is changed to make it fit.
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
