// What other processes find the background window by.
#pragma once

#include <string_view>

namespace velmora {

inline constexpr std::u16string_view windowClassName = u"VelmoraNodeBKWindow";
inline constexpr std::u16string_view windowTitle =
    u"velmoranode_backwnd{D8C27659-F475-42CB-AA7D-13C6D3E05E98}";

}  // namespace velmora
