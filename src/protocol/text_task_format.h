// The text task message (WM_COPYDATA kind 2) as a sender writes it: tagged lines of UTF-8,
// each ended by CR LF, the url line first, the whole encoded in base64 and sent as UTF-16.
// The window reads at most maxTextTaskMessageBytes of the decoded message, percent-decodes
// the url and puts "http://" in front of one without a kept scheme; the other values are
// taken as they stand, up to the CR LF after their tag.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "platform/text.h"

namespace velmora {

// The decoded message's room: what lies beyond is not read.
inline constexpr std::size_t maxTextTaskMessageBytes = 10239;

// What ends every line, the url line's included; a lone CR or LF is part of a value.
inline constexpr std::string_view textTaskLineEnd = "\r\n";

// The carrier's alphabet (standard base64) and the padding that may end a group.
inline constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char base64Padding = '=';

namespace textTaskTag {
inline constexpr std::string_view url = "url: ";
inline constexpr std::string_view cookie = "cookie: ";
inline constexpr std::string_view referer = "referer: ";
inline constexpr std::string_view attachment = "attachment: ";
inline constexpr std::string_view processName = "processname: ";
}  // namespace textTaskTag

// Every tag, the url's first; each is a word followed by ": ".
inline constexpr std::string_view textTaskTags[] = {
    textTaskTag::url, textTaskTag::cookie, textTaskTag::referer, textTaskTag::attachment,
    textTaskTag::processName};

// Put in front of a url that begins with no kept scheme.
inline constexpr std::u16string_view textTaskUrlPrefix = u"http://";

// A url that begins with one of these, in any letter case, gets no "http://" in front.
inline constexpr std::u16string_view textTaskKeptSchemes[] = {u"http://", u"https://", u"ftp://"};

inline bool startsWithKeptScheme(std::u16string_view url) {
  return std::any_of(std::begin(textTaskKeptSchemes), std::end(textTaskKeptSchemes),
                     [&](std::u16string_view scheme) {
                       return platform::startsWithIgnoringCase(url, scheme);
                     });
}

}  // namespace velmora
