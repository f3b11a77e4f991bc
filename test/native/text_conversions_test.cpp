// The shared text conversions, with cases whose answers are the same on every platform.
#include "tasks/text_conversions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace velmora {
namespace {

std::string bytesOf(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

TEST(Utf16ToUtf8, ConvertsTheWholeStoredLength) {
  struct Case {
    const char* name;
    std::u16string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", u"", ""},
      {"ascii", u"http://a/b?c=d", "http://a/b?c=d"},
      {"two-byte form", u"a\u00E9b", bytesOf({0x61, 0xC3, 0xA9, 0x62})},
      {"three-byte form", u"\u4E2D\u20AC", bytesOf({0xE4, 0xB8, 0xAD, 0xE2, 0x82, 0xAC})},
      {"surrogate pair", std::u16string{0xD83D, 0xDE00}, bytesOf({0xF0, 0x9F, 0x98, 0x80})},
      {"nul stays", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"nul after non-ascii stays", std::u16string(u"\u00E9\0b", 3), std::string("\xC3\xA9\0b", 4)},
      {"lone high at end", std::u16string{u'a', 0xD800}, bytesOf({0x61, 0xEF, 0xBF, 0xBD})},
      {"lone low", std::u16string{0xDC00, u'a'}, bytesOf({0xEF, 0xBF, 0xBD, 0x61})},
      {"high before letter", std::u16string{0xD800, u'a'}, bytesOf({0xEF, 0xBF, 0xBD, 0x61})},
      {"low then high", std::u16string{0xDC00, 0xD800}, bytesOf({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
      {"high high low", std::u16string{0xD83D, 0xD83D, 0xDE00},
       bytesOf({0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16ToUtf8ByLength(c.input), c.expected) << c.name;
  }
}

TEST(Utf16ToUtf8, ReadsNothingPastTheView) {
  // A high surrogate that ends the view is unpaired, whatever unit follows in memory.
  const std::u16string buffer{u'a', 0xD83D, 0xDE00};
  EXPECT_EQ(utf16ToUtf8ByLength(std::u16string_view(buffer).substr(0, 2)), bytesOf({0x61, 0xEF, 0xBF, 0xBD}));
}

TEST(Utf16ToUtf8, CutAtNulEndsAtTheFirstZeroByte) {
  EXPECT_EQ(utf16ToUtf8CutAtNul(std::u16string(u"a\0b", 3)), "a");
  EXPECT_EQ(utf16ToUtf8CutAtNul(std::u16string(u"\0b", 2)), "");
  EXPECT_EQ(utf16ToUtf8CutAtNul(std::u16string(u"x\u00E9\0\u00E9", 4)), "x\xC3\xA9");
  EXPECT_EQ(utf16ToUtf8CutAtNul(u"a\u00E9b"), bytesOf({0x61, 0xC3, 0xA9, 0x62}));
  EXPECT_EQ(utf16ToUtf8CutAtNul(u""), "");
}

TEST(Utf8ToUtf16, ConvertsAndCutsAtTheFirstNul) {
  struct Case {
    const char* name;
    std::string input;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", u""},
      {"ascii", "cookie=1", u"cookie=1"},
      {"zero in the middle", std::string("a\0b", 3), u"a"},
      {"zero first", std::string("\0b", 2), u""},
      {"two-byte form", "caf\xC3\xA9", u"caf\u00E9"},
      {"zero after non-ascii", std::string("\xC3\xA9\0\xC3\xA9", 5), u"\u00E9"},
      {"four-byte form", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToUtf16CutAtNul(c.input), c.expected) << c.name;
  }
}

TEST(Utf8ToUtf16, InvalidBytesAreReplacedNotDropped) {
  const std::u16string result = utf8ToUtf16CutAtNul("a\xFF" "b");
  ASSERT_GE(result.size(), 3u);
  EXPECT_EQ(result.front(), u'a');
  EXPECT_EQ(result.back(), u'b');
  EXPECT_NE(result.find(char16_t{0xFFFD}), std::u16string::npos);
}

TEST(AnsiToUtf16, ConvertsEveryByteByLength) {
  EXPECT_EQ(ansiToUtf16(""), u"");
  EXPECT_EQ(ansiToUtf16("FileName.zip"), u"FileName.zip");
  // The reader cuts at zero bytes itself; the conversion keeps what it is given.
  EXPECT_EQ(ansiToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf8Shape, ChecksLeadAndContinuationBytesOnly) {
  struct Case {
    const char* name;
    std::string input;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"C3 A9", "\xC3\xA9", true},
      {"lone A9", "\xA9", true},
      {"overlong C0 80", "\xC0\x80", true},
      {"surrogate ED A0 80", "\xED\xA0\x80", true},
      {"F5 lead with three continuations", "\xF5\x80\x80\x80", true},
      {"FF with seven continuations", "\xFF\x80\x80\x80\x80\x80\x80\x80", true},
      {"FE with six continuations", "\xFE\x80\x80\x80\x80\x80\x80", true},
      {"stops at a zero byte", std::string("a\0\xC3", 3), true},
      {"C3 41", "\xC3\x41", false},
      {"C3 then zero byte", std::string("\xC3\0", 2), false},
      {"E2 82 at end", "\xE2\x82", false},
      {"C3 at end", "\xC3", false},
      {"FF with six continuations", "\xFF\x80\x80\x80\x80\x80\x80", false},
      {"bad sequence after good ones", "\xC3\xA9\xE2\x82\xAC\xE2\x82", false},
      {"continuation inside broken by lead", "\xE2\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasUtf8Shape(c.input), c.expected) << c.name;
  }
  // The continuation a sequence needs must lie inside the input, not just after it in memory.
  const std::string buffer = "\xE2\x82\xAC";
  EXPECT_FALSE(hasUtf8Shape(std::string_view(buffer).substr(0, 2)));
}

TEST(RepairMisdecodedUtf8, RepairsOnlyWidenedUtf8) {
  struct Case {
    const char* name;
    std::u16string input;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"empty", u"", u""},
      {"C3 A9 units", u"\u00C3\u00A9", u"\u00E9"},
      {"widened link", u"http://a/\u00E4\u00B8\u00AD.zip", u"http://a/\u4E2D.zip"},
      {"ascii", u"abc", u"abc"},
      {"lone E9 is a truncated sequence", u"\u00E9", u"\u00E9"},
      {"latin-1 text without shape", u"caf\u00E9 cr\u00E8me", u"caf\u00E9 cr\u00E8me"},
      {"unit of U+0100", u"\u00C3\u00A9\u0100", u"\u00C3\u00A9\u0100"},
      {"ascii before a nul", std::u16string(u"ab\0cd", 5), u"ab"},
      {"only a nul", std::u16string(u"\0\u00C3\u00A9", 3), std::u16string(u"\0\u00C3\u00A9", 3)},
      // The part before the first NUL is what is narrowed, and it replaces the whole text.
      {"repaired part before a nul", std::u16string(u"\u00C3\u00A9\0\u0100", 4), u"\u00E9"},
  };
  for (const Case& c : cases) {
    std::u16string text = c.input;
    repairMisdecodedUtf8(text);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(RepairMisdecodedUtf8, NarrowsAtMost4095Units) {
  // 4093 ASCII units and the two units of U+00E9's bytes: 4095 bytes, repaired.
  std::u16string fits(4093, u'a');
  fits += u"\u00C3\u00A9";
  std::u16string repaired = fits;
  repairMisdecodedUtf8(repaired);
  EXPECT_EQ(repaired, std::u16string(4093, u'a') + u"\u00E9");

  // One unit more does not fit the narrowing buffer, whatever it holds.
  std::u16string tooLong = u"a" + fits;
  const std::u16string before = tooLong;
  repairMisdecodedUtf8(tooLong);
  EXPECT_EQ(tooLong, before);

  std::u16string ascii(4095, u'x');
  repairMisdecodedUtf8(ascii);
  EXPECT_EQ(ascii, std::u16string(4095, u'x'));
}

TEST(PlatformText, SpaceClassAboveLatin1) {
  EXPECT_TRUE(platform::isSpaceClass(0x3000)) << "ideographic space";
  EXPECT_TRUE(platform::isSpaceClass(0x2003)) << "em space";
  EXPECT_FALSE(platform::isSpaceClass(0x0100)) << "A with macron";
  EXPECT_FALSE(platform::isSpaceClass(0x4E2D)) << "CJK ideograph";
  EXPECT_FALSE(platform::isSpaceClass(0xFFFD)) << "replacement character";
}

TEST(PlatformText, StartsWithIgnoringCase) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string prefix;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"same case", u"http://a", u"http://", true},
      {"upper text", u"HTTP://A", u"http://", true},
      {"mixed prefix", u"ftp://a", u"FtP://", true},
      {"whole text", u"magnet:", u"MAGNET:", true},
      {"empty prefix", u"a", u"", true},
      {"text shorter than prefix", u"http:/", u"http://", false},
      {"empty text", u"", u"http://", false},
      {"differs", u"https://a", u"http://", false},
      {"letter against digit", u"h1", u"hi", false},
      {"non-ascii equal", u"\u4E2D://", u"\u4E2D://", true},
      // As the Windows compare has it.
      {"the Kelvin sign is a k", u"ed2\u212A://x", u"ed2k://", true},
      {"and a K", u"ED2\u212A://x", u"ED2K://", true},
      {"nul in text", std::u16string(u"ht\0p://", 7), u"http://", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::startsWithIgnoringCase(c.text, c.prefix), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velmora
