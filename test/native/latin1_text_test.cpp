#include "tasks/latin1_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
using namespace std::string_literals;

namespace {

// What narrowToLatin1 must find, unit by unit.
Latin1Narrowing expected(std::u16string_view text) {
  Latin1Narrowing found;
  found.length = text.find(u'\0');
  if (found.length == std::u16string_view::npos) found.length = text.size();
  found.latin1 = true;
  for (std::size_t i = 0; i < found.length; ++i) {
    if (text[i] > 0xFF) found.latin1 = false;
    if ((text[i] & 0xF800) == 0xD800) found.surrogates = true;
  }
  if (found.latin1) found.surrogates = false;
  return found;
}

void check(const std::u16string& text, const std::string& what) {
  // Only text.size() bytes of room, so that a write past them shows under the sanitizers.
  std::vector<char> out(text.size());
  const Latin1Narrowing want = expected(text);
  const Latin1Narrowing got = narrowToLatin1(text, out.data());
  ASSERT_EQ(got.length, want.length) << what;
  ASSERT_EQ(got.latin1, want.latin1) << what;
  ASSERT_EQ(got.surrogates, want.surrogates) << what;
  if (got.latin1) {
    for (std::size_t i = 0; i < got.length; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(out[i]), text[i]) << what << ", unit " << i;
    }
  }
}

// Every length up to a few blocks of eight, with one unit of each kind at every place (and
// a NUL after it, or not): the block loop, its tail and the seams between them.
TEST(Latin1Text, FindsTheEndAndTheKindAtEveryPlaceOfEveryLength) {
  const struct {
    const char* name;
    char16_t unit;
  } kinds[] = {{"NUL", 0},           {"U+00FF", 0xFF},        {"U+0100", 0x100},
               {"U+00E9", 0xE9},     {"lead surrogate", 0xD83D}, {"trail surrogate", 0xDE00},
               {"U+FFFF", 0xFFFF},   {"U+D7FF", 0xD7FF},      {"U+E000", 0xE000}};
  for (std::size_t length = 0; length <= 40; ++length) {
    std::u16string plain;
    for (std::size_t i = 0; i < length; ++i) plain += static_cast<char16_t>(u'a' + i % 26);
    check(plain, "ASCII of " + std::to_string(length));
    for (const auto& kind : kinds) {
      for (std::size_t at = 0; at < length; ++at) {
        std::u16string text = plain;
        text[at] = kind.unit;
        const std::string what =
            std::string(kind.name) + " at " + std::to_string(at) + " of " + std::to_string(length);
        check(text, what);
        for (std::size_t nul = at + 1; nul < length; nul += 3) {
          std::u16string cut = text;
          cut[nul] = 0;
          check(cut, what + ", NUL at " + std::to_string(nul));
        }
      }
    }
  }
}

TEST(Latin1Text, ASurrogateAfterTheNulDoesNotCount) {
  const std::u16string text = u"\x4E2D\x6587 and more text\0\xD83D rest"s;
  std::vector<char> out(text.size());
  const Latin1Narrowing got = narrowToLatin1(text, out.data());
  EXPECT_EQ(got.length, 16u);
  EXPECT_FALSE(got.latin1);
  EXPECT_FALSE(got.surrogates);
}

}  // namespace
}  // namespace velmora
