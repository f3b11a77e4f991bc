// Texts as the system's wide-character calls take them.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform::win32 {

// A NUL-terminated copy; a text with a NUL inside names nothing.
inline bool toNative(std::u16string_view text, std::wstring& out) {
  if (text.find(u'\0') != std::u16string_view::npos) return false;
  out.assign(text.begin(), text.end());
  return true;
}

// A copy as it stands, NULs and all: for names the system looks up by their length.
inline std::wstring wideCopy(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

}  // namespace velmora::platform::win32
