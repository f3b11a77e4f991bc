// Narrowing a UTF-16 text to Latin-1 in the same pass that finds where it ends: most texts
// of a hand-off (links, cookies, labels) are ASCII, and a one-byte text is what the script
// engine keeps for them anyway.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora {

// What one pass over a text found.
struct Latin1Narrowing {
  std::size_t length = 0;   // the units before the first NUL (all of them when none is)
  bool latin1 = false;      // each of those units is below U+0100: `out` holds them narrowed
  bool surrogates = false;  // one of those units is a surrogate (never, when latin1)
};

// Finds the text's end at its first NUL and whether all units before it fit Latin-1; while
// they do, writes them, one byte each, to `out`, which has room for text.size() bytes.
// Where `out` holds anything past `length`, or anything at all when the text is not
// Latin-1, it means nothing.
Latin1Narrowing narrowToLatin1(std::u16string_view text, char* out);

}  // namespace velmora
