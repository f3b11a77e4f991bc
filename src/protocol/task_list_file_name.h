// What a task list's "FILENAME" value loses on the way and how a writer keeps a name whole.
// The list reader cleans names by these rules and the writers escape by them, so a change
// here changes both sides at once.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora {

// Units a file name cannot hold: the reader drops each wherever it stands.
inline constexpr std::u16string_view taskListFileNameDropped = u"\r\n?\"*/:<>|";

// A backslash is kept only in front of this unit, which is dropped itself: a writer gives a
// backslash as the pair, and a lone backslash is dropped.
inline constexpr char16_t taskListBackslashKeeper = u'*';
static_assert(taskListFileNameDropped.find(taskListBackslashKeeper) != std::u16string_view::npos,
              "the unit after a kept backslash must not reach the name itself");

namespace detail {
// Every dropped unit lies below U+0080, so a table of 128 answers each in one load.
constexpr std::array<bool, 128> makeFileNameDroppedTable() {
  std::array<bool, 128> table{};
  for (const char16_t unit : taskListFileNameDropped) table[unit] = true;
  return table;
}
inline constexpr std::array<bool, 128> fileNameDroppedTable = makeFileNameDroppedTable();
}  // namespace detail

// Whether the reader drops `unit` from a file name (the backslash aside, which depends on
// the unit after it).
constexpr bool droppedFromTaskListFileName(char16_t unit) {
  return unit < detail::fileNameDroppedTable.size() && detail::fileNameDroppedTable[unit];
}

// The "FILENAME" value that the reader turns back into `name`: each backslash followed by
// taskListBackslashKeeper. A name holding a dropped unit cannot be kept; it is written as it
// stands, and the reader drops the unit.
std::u16string taskListFileNameValue(std::u16string_view name);

}  // namespace velmora
