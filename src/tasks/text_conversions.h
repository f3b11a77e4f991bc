// The text conversions that every reader and delivery shares. Text is UTF-16 inside the
// bridge; these give UTF-8 for the script side, read the UTF-8 and ANSI of senders, and
// repair links whose UTF-8 bytes were widened one byte per unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The whole text by its stored length; NUL units stay in the result as zero bytes.
std::string utf16ToUtf8ByLength(std::u16string_view text);

// The text's UTF-8, cut at the first zero byte.
std::string utf16ToUtf8CutAtNul(std::u16string_view text);

// The text with each surrogate that is not half of a pair replaced by U+FFFD, as the
// conversion to UTF-8 replaces it, written to `out`, which has room for text.size() units.
void replaceLoneSurrogates(std::u16string_view text, char16_t* out) noexcept;

// UTF-8 bytes (all of them, by length) to UTF-16, cut at the first NUL unit.
std::u16string utf8ToUtf16CutAtNul(std::string_view bytes);

// ANSI code-page bytes (all of them, by length) to UTF-16.
std::u16string ansiToUtf16(std::string_view bytes);

// The shape test: lead bytes followed by enough continuation bytes. Stops with true at the
// first zero byte. Overlong forms and out-of-range values pass.
bool hasUtf8Shape(std::string_view bytes);

// Repairs, in place, a text whose UTF-8 bytes arrived as one unit per byte. Leaves every
// other text (a unit of U+0100 or above, no valid shape, over 4095 units) unchanged.
// The check is lax (the shape of UTF-8, not every rule of it) and stops at 4095 units
// because senders that widen UTF-8 bytes have always been repaired so, and no longer.
void repairMisdecodedUtf8(std::u16string& text);

// The text up to its first NUL unit.
std::u16string_view cutAtNul(std::u16string_view text);

}  // namespace velmora
