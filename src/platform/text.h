// Text services of the operating system: code-page conversion and character classes.
// Win32 answers through its own conversion and type queries; the POSIX stand-in gives the
// same answers from tables of its own. Stateless, callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform {

// UTF-16 to UTF-8 of exactly `units` (NUL units included). An unpaired surrogate
// becomes U+FFFD (EF BF BD).
std::string utf16ToUtf8(std::u16string_view units);

// UTF-8 to UTF-16 of exactly `bytes` (zero bytes included). Invalid input becomes
// U+FFFD, one for each maximal invalid subpart.
std::u16string utf8ToUtf16(std::string_view bytes);

// Whether the bytes are UTF-8 throughout: they come back unchanged from UTF-16.
inline bool isUtf8(std::string_view bytes) { return utf16ToUtf8(utf8ToUtf16(bytes)) == bytes; }

// The system ANSI code page to UTF-16, precomposed (Windows-1252 on the stand-in).
std::u16string ansiToUtf16(std::string_view bytes);

// Whether a character of U+0100 and above is in the platform's space class (C1_SPACE).
bool isSpaceClass(char16_t unit);

// Case-insensitive comparison of the first prefix.size() units of text with prefix.
// A text shorter than the prefix does not match.
bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix);

}  // namespace velmora::platform
