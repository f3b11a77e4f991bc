// The case of the 26 ASCII letters, and of nothing else, whatever the locale: keys, tags
// and program names compared here are ASCII, and a sender's other characters keep their
// case.
#pragma once

namespace velmora::platform {

template <typename Unit>
constexpr Unit asciiUpper(Unit unit) {
  return unit >= Unit('a') && unit <= Unit('z') ? static_cast<Unit>(unit - 0x20) : unit;
}

template <typename Unit>
constexpr Unit asciiLower(Unit unit) {
  return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit + 0x20) : unit;
}

}  // namespace velmora::platform
