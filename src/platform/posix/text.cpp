// The stand-in's text services: hand-written UTF-8/UTF-16 codecs, Windows-1252 as the ANSI
// code page, and fixed tables for the space class and case folding. Nothing here depends on
// the process locale, so the answers are the same on every machine.
#include "platform/text.h"

#include "platform/ascii_case.h"

namespace velmora::platform {

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves undefined map to the
// C1 controls of the same value, as the Windows conversion maps them.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      appendUtf8(out, cp);
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      appendUtf8(out, replacementCharacter);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

// Each maximal invalid subpart (the longest start of a well-formed sequence, or else one
// byte) becomes one U+FFFD, so a broken sequence never swallows the bytes after it.
std::u16string utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int following = 0;
    char32_t cp = 0;
    // The range of the second byte is narrowed for leads whose full range would allow
    // overlong forms, surrogates or values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      following = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      following = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      following = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(replacementCharacter);
      ++i;
      continue;
    }
    ++i;
    bool complete = true;
    for (int j = 0; j < following; ++j) {
      if (i >= n) {
        complete = false;
        break;
      }
      const auto next = static_cast<unsigned char>(bytes[i]);
      if (next < low || next > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++i;
      low = 0x80;
      high = 0xBF;
    }
    if (!complete) {
      out.push_back(replacementCharacter);
    } else if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string ansiToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? windows1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

// Unicode's White_Space from U+0100 on; U+200B and U+FEFF are not in it.
bool isSpaceClass(char16_t unit) {
  switch (unit) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

// The prefixes asked about are ASCII, so folding A..Z is almost all the case-insensitivity
// needed; the one letter beyond ASCII whose lower case is an ASCII letter of theirs is the
// Kelvin sign, which Windows's case-insensitive compare takes for "k" as well.
namespace {

char16_t prefixFold(char16_t u) { return u == u'\u212A' ? u'k' : asciiLower(u); }

}  // namespace

bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefixFold(text[i]) != prefixFold(prefix[i])) return false;
  }
  return true;
}

}  // namespace velmora::platform
