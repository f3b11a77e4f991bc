// The stand-in's own answers: the exact replacement of invalid UTF-8, Windows-1252 as the
// ANSI code page, the space class and ASCII-only case folding. The real platform answers
// these from its own tables, so the cases are skipped there.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_traits.h"
#include "tasks/text_conversions.h"

namespace velmora::platform {
namespace {

constexpr const char* realPlatform = "the real platform answers from its own tables";

// Expected units from a decoder that replaces each maximal invalid subpart with one U+FFFD
// (Python's bytes.decode("utf-8", "replace") follows the same rule).
TEST(StandInText, Utf8ReplacesEachMaximalInvalidSubpart) {
  if (!isStandIn) GTEST_SKIP() << realPlatform;
  struct Case {
    const char* name;
    std::string input;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"lone continuation", std::string("\x80", 1), {0xFFFD}},
      {"two continuations", std::string("\xBF\x80", 2), {0xFFFD, 0xFFFD}},
      {"overlong C0 80", std::string("\xC0\x80", 2), {0xFFFD, 0xFFFD}},
      {"overlong C1 BF", std::string("\xC1\xBF", 2), {0xFFFD, 0xFFFD}},
      {"overlong E0 80 80", std::string("\xE0\x80\x80", 3), {0xFFFD, 0xFFFD, 0xFFFD}},
      {"overlong E0 9F BF", std::string("\xE0\x9F\xBF", 3), {0xFFFD, 0xFFFD, 0xFFFD}},
      {"overlong F0 80 80 80", std::string("\xF0\x80\x80\x80", 4), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"surrogate ED A0 80", std::string("\xED\xA0\x80", 3), {0xFFFD, 0xFFFD, 0xFFFD}},
      {"surrogate ED BF BF", std::string("\xED\xBF\xBF", 3), {0xFFFD, 0xFFFD, 0xFFFD}},
      {"surrogate pair as two sequences", std::string("\xED\xA0\xBD\xED\xB8\x80", 6), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"above U+10FFFF F4 90", std::string("\xF4\x90\x80\x80", 4), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"lead F5", std::string("\xF5\x80\x80\x80", 4), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"five-byte form", std::string("\xF8\x88\x80\x80\x80", 5), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"lead FE", std::string("\xFE", 1), {0xFFFD}},
      {"lead FF", std::string("\xFF", 1), {0xFFFD}},
      {"C3 at end", std::string("\xC3", 1), {0xFFFD}},
      {"E2 82 at end", std::string("\xE2\x82", 2), {0xFFFD}},
      {"F0 9F 98 at end", std::string("\xF0\x9F\x98", 3), {0xFFFD}},
      {"E2 82 then letter", std::string("\xE2\x82\x41", 3), {0xFFFD, 0x0041}},
      {"C3 then zero byte", std::string("\xC3\x00", 2), {0xFFFD, 0x0000}},
      {"E2 28 A1", std::string("\xE2\x28\xA1", 3), {0xFFFD, 0x0028, 0xFFFD}},
      {"F0 9F 98 then letter", std::string("\xF0\x9F\x98\x41", 4), {0xFFFD, 0x0041}},
      {"truncated run", std::string("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", 13), {0x0061, 0xFFFD, 0xFFFD, 0xFFFD, 0x0062, 0xFFFD, 0x0063, 0xFFFD, 0xFFFD, 0x0064}},
      {"C1 lead in valid text", std::string("\x78\xC1\x81\x79", 4), {0x0078, 0xFFFD, 0xFFFD, 0x0079}},
      {"valid U+0080", std::string("\xC2\x80", 2), {0x0080}},
      {"valid U+0800", std::string("\xE0\xA0\x80", 3), {0x0800}},
      {"valid U+D7FF", std::string("\xED\x9F\xBF", 3), {0xD7FF}},
      {"valid U+E000", std::string("\xEE\x80\x80", 3), {0xE000}},
      {"valid U+FFFF", std::string("\xEF\xBF\xBF", 3), {0xFFFF}},
      {"valid U+10000", std::string("\xF0\x90\x80\x80", 4), {0xD800, 0xDC00}},
      {"valid U+10FFFF", std::string("\xF4\x8F\xBF\xBF", 4), {0xDBFF, 0xDFFF}},
      {"zero bytes pass through", std::string("\x61\x00\x00\x62", 4), {0x0061, 0x0000, 0x0000, 0x0062}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.input), c.expected) << c.name;
  }
}

TEST(StandInText, AnsiIsWindows1252) {
  if (!isStandIn) GTEST_SKIP() << realPlatform;
  // 0x80 to 0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined and map to their C1 controls.
  const char16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string units = ansiToUtf16(all);
  ASSERT_EQ(units.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const char16_t expected = (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : static_cast<char16_t>(b);
    EXPECT_EQ(units[b], expected) << "byte 0x" << std::hex << b;
  }
  EXPECT_EQ(velmora::ansiToUtf16("\x80 \x9F"), u"\u20AC \u0178");
}

TEST(StandInText, SpaceClassIsWhiteSpaceFromU0100) {
  if (!isStandIn) GTEST_SKIP() << realPlatform;
  std::u16string spaces;
  for (char32_t u = 0x100; u <= 0xFFFF; ++u) {
    if (isSpaceClass(static_cast<char16_t>(u))) spaces.push_back(static_cast<char16_t>(u));
  }
  EXPECT_EQ(spaces, u"\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
                    u"\u2028\u2029\u202F\u205F\u3000");
}

TEST(StandInText, CaseFoldingIsAsciiOnly) {
  if (!isStandIn) GTEST_SKIP() << realPlatform;
  EXPECT_FALSE(startsWithIgnoringCase(u"\u00C9t\u00E9", u"\u00E9t\u00E9"));
  EXPECT_TRUE(startsWithIgnoringCase(u"\u00E9T\u00E9x", u"\u00E9t\u00E9"));
  // '@' and '[' sit next to 'A' and 'Z'; '`' and '{' next to 'a' and 'z'.
  EXPECT_FALSE(startsWithIgnoringCase(u"@[", u"`{"));
}

}  // namespace
}  // namespace velmora::platform
