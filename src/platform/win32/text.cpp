// The system's own text services: code-page conversion, character types and the shell's
// case-insensitive comparison. Every count handed to the system is an int, so longer input
// gives an empty result rather than a truncated one.
#include "platform/text.h"

#include <windows.h>
#include <shlwapi.h>

#include <climits>

namespace velmora::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are the system's wide characters");

namespace {

const wchar_t* wide(const char16_t* units) { return reinterpret_cast<const wchar_t*>(units); }
wchar_t* wide(char16_t* units) { return reinterpret_cast<wchar_t*>(units); }

}  // namespace

std::string utf16ToUtf8(std::u16string_view units) {
  if (units.empty() || units.size() > INT_MAX) return {};
  const int count = static_cast<int>(units.size());
  std::string out;
  // A unit gives at most three bytes (a surrogate pair four for its two units), so one call
  // into a buffer of 3n bytes does it whenever that size fits an int.
  if (units.size() <= INT_MAX / 3) {
    out.resize(units.size() * 3);
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide(units.data()), count, out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
  }
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide(units.data()), count, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  out.resize(static_cast<std::size_t>(needed));
  if (WideCharToMultiByte(CP_UTF8, 0, wide(units.data()), count, out.data(), needed, nullptr, nullptr) != needed) {
    return {};
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int count = static_cast<int>(bytes.size());
  // A byte gives at most one unit (a four-byte sequence two), so n units always suffice.
  std::u16string out(bytes.size(), u'\0');
  const int written = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), count, wide(out.data()), count);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

std::u16string ansiToUtf16(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int count = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), count, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), count, wide(out.data()), needed);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

bool isSpaceClass(char16_t unit) {
  const wchar_t character = static_cast<wchar_t>(unit);
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE1, &character, 1, &type) && (type & C1_SPACE) != 0;
}

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  if (prefix.empty()) return true;
  if (prefix.size() > INT_MAX) return false;
  // Both views hold at least prefix.size() units, which is all StrCmpNIW reads.
  return StrCmpNIW(wide(text.data()), wide(prefix.data()), static_cast<int>(prefix.size())) == 0;
}

}  // namespace velmora::platform
