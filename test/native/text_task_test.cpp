#include "intake/text_task.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake/text_task_decode.h"
#include "protocol/hex_digits.h"

namespace velmora {
namespace {

using namespace std::string_literals;

using testing::base64;
using testing::widen;

// ---- base64Decode ----

struct Base64Case {
  const char* name;
  std::string source;
  std::size_t capacity;
  std::int32_t result;
  std::string written;
};

TEST(Base64Decode, DecodesUpToTheEndOfTheText) {
  const Base64Case cases[] = {
      {"one group", "QUJD", 16, 3, "ABC"},
      {"one pad", "QUI=", 16, 2, "AB"},
      {"two pads, nothing after read", "QQ==QUJD", 16, 1, "A"},
      {"plus-space lead skipped", "+ QUJD", 16, 3, "ABC"},
      {"plus without space is a character", "+QUJ", 16, 3, "\xf9\x05\x09"},
      {"leading CR", "\rQUJD", 16, 0, ""},
      {"short group", "QUJ", 16, -1, ""},
      {"empty text", "", 16, -1, ""},
      {"CR LF after a group ends the text", "QUJD\r\nQUJD", 16, 3, "ABC"},
      {"LF between groups", "QUJD\nQUJD", 16, -1, "ABC"},
      {"space between groups", "QUJD QUJD", 16, -1, "ABC"},
      {"CR inside a group", "QU\rJD", 16, -1, ""},
      {"pad in third place only goes on", "QQ=AQUJD", 16, 4, "AABC"},
      {"pad in first place", "=QUJ", 16, -1, ""},
      {"pad in second place", "Q=JD", 16, -1, ""},
      {"zero byte after a group ends the text", "QUJD\0QUJD"s, 16, 3, "ABC"},
      {"zero byte inside a group", "QU\0JD"s, 16, -1, ""},
      {"byte above 127", "QUJD\xC3\x81JD", 16, -1, "ABC"},
      {"second group does not fit", "QUJDQUJD", 5, 3, "ABC"},
      {"exact fit", "QUJDQUJD", 6, 6, "ABCABC"},
      {"padded group fits where a full one would not", "QUJDQUI=", 5, 5, "ABCAB"},
      {"no room at all", "QUJD", 0, 0, ""},
  };
  for (const Base64Case& c : cases) {
    // An exact-size copy, so a read past the text's end is an out-of-bounds read.
    const auto source = std::make_unique<char[]>(c.source.size());
    std::copy(c.source.begin(), c.source.end(), source.get());
    // A canary beyond the capacity catches writes past the destination.
    std::vector<std::uint8_t> destination(c.capacity + 4, 0xEE);
    const std::int32_t result = base64Decode(std::string_view(source.get(), c.source.size()),
                                             std::span(destination.data(), c.capacity));
    EXPECT_EQ(result, c.result) << c.name;
    const std::string written(destination.begin(),
                              std::find(destination.begin(), destination.end(), 0xEE));
    EXPECT_EQ(written, c.written) << c.name;
  }
}

TEST(Base64Decode, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += bytes;  // both rotations of the 3-byte grouping and more
  bytes.push_back('x');
  for (std::size_t length : {bytes.size() - 2, bytes.size() - 1, bytes.size()}) {
    const std::string_view original(bytes.data(), length);
    std::vector<std::uint8_t> decoded(length + 2, 0);
    const std::int32_t result = base64Decode(base64(original), decoded);
    ASSERT_EQ(result, static_cast<std::int32_t>(length)) << "length " << length;
    EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + result), original)
        << "length " << length;
  }
}

// ---- percentDecode, hexToBytes, hexDigitValue ----

struct BytesCase {
  const char* name;
  std::string source;
  std::string result;
};

TEST(PercentDecode, DecodesEscapesOnceAndDropsMalformedValues) {
  const BytesCase cases[] = {
      {"empty", "", ""},
      {"plain", "host/a.zip", "host/a.zip"},
      {"plus stays", "a+b", "a+b"},
      {"upper-case digits", "%41%4A", "AJ"},
      {"lower-case digit", "%4a", "J"},
      {"space", "a%20b", "a b"},
      {"high byte", "%C3%a9", "\xC3\xA9"},
      {"trailing percent", "abc%", ""},
      {"percent and one digit", "abc%4", ""},
      {"not hex", "a%zzb", ""},
      {"second digit not hex", "%4g", ""},
      {"percent escaped once", "%2541", "%41"},
      {"double percent", "%%41", ""},
      {"escaped zero byte stays", "a%00b", "a\0b"s},
      {"zero byte ends the source", "a\0%zz"s, "a"},
  };
  for (const BytesCase& c : cases) EXPECT_EQ(percentDecode(c.source), c.result) << c.name;
}

TEST(HexToBytes, DecodesPairsOnly) {
  const BytesCase cases[] = {
      {"empty", "", ""},        {"two bytes", "4142", "AB"}, {"mixed case", "fF", "\xff"},
      {"zero", "00", "\0"s},    {"odd length", "414", ""},   {"not hex", "4G", ""},
      {"blank", "4 ", ""},
  };
  for (const BytesCase& c : cases) EXPECT_EQ(hexToBytes(c.source), c.result) << c.name;
}

TEST(HexDigitValue, KnowsOnlyTheSixteenDigitsInBothCases) {
  const struct {
    std::uint8_t byte;
    std::int32_t value;
  } cases[] = {
      {'0', 0},   {'9', 9},   {'A', 10},  {'F', 15},  {'a', 10},  {'f', 15},
      {'/', -1},  {':', -1},  {'@', -1},  {'G', -1},  {'`', -1},  {'g', -1},
      {0x00, -1}, {0xB0, -1}, {0xC1, -1}, {0xFF, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(hexDigitValue(c.byte), c.value) << "byte " << +c.byte;
}

// ---- reading the message ----

struct MessageCase {
  const char* name;
  std::string message;
  std::optional<std::u16string> url;  // none: no task
  std::u16string cookie = {};
  std::u16string referer = {};
  std::u16string fileName = {};
  std::u16string browser = {};
};

TEST(ReadDecodedTextTask, ReadsTheTaggedLines) {
  const MessageCase cases[] = {
      {"url line alone", "url: host/a\r\n", u"http://host/a"},
      {"ftp gets no prefix", "url: ftp://h/a\r\n", u"ftp://h/a"},
      {"http gets no prefix", "url: http://h/a\r\n", u"http://h/a"},
      {"https gets no prefix", "url: https://h/a\r\n", u"https://h/a"},
      {"FTP in capitals gets no prefix", "url: FTP://h/a\r\n", u"FTP://h/a"},
      {"mixed-case https gets no prefix", "url: HtTpS://h/a\r\n", u"HtTpS://h/a"},
      {"escaped scheme gets no prefix", "url: http%3A//h/a\r\n", u"http://h/a"},
      {"scheme cut short gets the prefix", "url: http:/h/a\r\n", u"http://http:/h/a"},
      {"other scheme gets the prefix", "url: httpx://h/a\r\n", u"http://httpx://h/a"},
      {"ftp further on", "url: x ftp://h\r\n", u"http://x ftp://h"},
      {"escaped zero byte cuts the url", "url: h/a%00b\r\n", u"http://h/a"},
      {"malformed escape: no task", "url: h/a%zz\r\n", std::nullopt},
      {"empty value: no task", "url: \r\n", std::nullopt},
      {"only an escaped line end: no task", "url: %0d\r\n", std::nullopt},
      {"only escaped line ends: no task", "url: %0D%0a%0A\r\n", std::nullopt},
      {"escaped line end after the url goes", "url: h/a%0D\r\n", u"http://h/a"},
      {"escaped zero byte first: no task", "url: %00h\r\ncookie: c\r\n", std::nullopt},
      {"blank value is not empty", "url:  \r\n", u"http:// "},
      {"escapes decoded once", "url: h/%2541+\r\n", u"http://h/%41+"},
      {"escaped UTF-8", "url: h/caf%C3%A9\r\n", u"http://h/caf\u00E9"},
      {"UTF-8 decoded twice is repaired", "url: h/caf%C3%83%C2%A9\r\n", u"http://h/caf\u00E9"},
      {"text before the tag ignored", "GET url: h\r\n", u"http://h"},
      {"lone CR and LF stay in the url", "url: a\rb\nc\r\n", u"http://a\rb\nc"},
      {"all four tags in any order",
       "url: h\r\nprocessname: p.exe\r\nattachment: f.zip\r\nreferer: r\r\ncookie: c\r\n",
       u"http://h", u"c", u"r", u"f.zip", u"p.exe"},
      {"values untrimmed, lone CR and LF inside", "url: h\r\ncookie:  a \r b\n c \r\n",
       u"http://h", u" a \r b\n c "},
      {"values are UTF-8", "url: h\r\nattachment: caf\xC3\xA9.zip\r\n", u"http://h", u"", u"",
       u"caf\u00E9.zip"},
      {"first cookie counts", "url: h\r\ncookie: one\r\ncookie: two\r\n", u"http://h", u"one"},
      {"cookie taken from inside the referer",
       "url: h\r\nreferer: r?cookie: c1\r\ncookie: c2\r\n", u"http://h", u"c1",
       u"r?cookie: c1"},
      {"tag on the url line not seen", "url: h cookie: x\r\n", u"http://h cookie: x"},
      {"tags are case-sensitive", "url: h\r\nCookie: c\r\nReferer: r\r\n", u"http://h"},
      {"last line without CR LF", "url: h\r\ncookie: k\r\nprocessname: p", u"http://h", u"k"},
      {"no CR LF at all", "url: host/a", std::nullopt},
      {"only a lone LF", "url: host/a\n", std::nullopt},
      {"url after the first CR LF", "cookie: c\r\nurl: host/a\r\n", std::nullopt},
      {"no url tag", "hello\r\ncookie: c\r\n", std::nullopt},
      {"url tag in capitals", "URL: h\r\n", std::nullopt},
      {"empty message", "", std::nullopt},
  };
  for (const MessageCase& c : cases) {
    const std::optional<TaskRecord> task = readDecodedTextTask(c.message);
    ASSERT_EQ(task.has_value(), c.url.has_value()) << c.name;
    if (!task) continue;
    EXPECT_EQ(task->url, *c.url) << c.name;
    EXPECT_EQ(task->cookie, c.cookie) << c.name;
    EXPECT_EQ(task->referer, c.referer) << c.name;
    EXPECT_EQ(task->fileName, c.fileName) << c.name;
    EXPECT_EQ(task->browser, c.browser) << c.name;
    EXPECT_EQ(task->statClick, u"wfp") << c.name;
    EXPECT_EQ(task->specialType, 0) << c.name;
  }
}

const std::string exampleMessage =
    "url: host/dir/a%20b.zip\r\n"
    "cookie: k=v\r\n"
    "referer: host/page\r\n"
    "attachment: a b.zip\r\n"
    "processname: agent.exe\r\n";

TEST(ReadTextTaskMessage, ReadsTheExampleMessage) {
  ASSERT_EQ(exampleMessage.size(), 103u);
  const std::string carrier = base64(exampleMessage);
  ASSERT_EQ(carrier.size(), 140u);

  const std::optional<TaskRecord> task = readTextTaskMessage(widen(carrier));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->url, u"http://host/dir/a b.zip");
  EXPECT_EQ(task->cookie, u"k=v");
  EXPECT_EQ(task->referer, u"host/page");
  EXPECT_EQ(task->fileName, u"a b.zip");
  EXPECT_EQ(task->browser, u"agent.exe");
  EXPECT_EQ(task->statClick, u"wfp");
  EXPECT_EQ(task->specialType, 0);
  EXPECT_EQ(task->socket, nullptr);
  EXPECT_EQ(task->recvData, nullptr);
}

TEST(ReadTextTaskMessage, DecodesOnlyTheValidLeadingBase64) {
  const std::string message = "url: h\r\ncookie: kkk\r\n";  // whole groups, no padding
  ASSERT_EQ(message.size() % 3, 0u);
  const struct {
    const char* name;
    std::string carrier;
    std::optional<std::u16string> cookie;  // none: no task
  } cases[] = {
      {"plus-space lead", "+ " + base64(message), u"kkk"},
      {"broken after the message", base64(message) + "!!!!", u"kkk"},
      {"lines after the first line break unread",
       base64(message) + "\r\n" + base64("cookie: no\r\n"), u"kkk"},
      {"decoded zero byte ends the message", base64("url: h\r\n\0cookie: k\r\n"s), u""},
      {"tagged text sent without base64", message, std::nullopt},
      {"not base64 from the start", "!" + base64(message), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<TaskRecord> task = readTextTaskMessage(widen(c.carrier));
    ASSERT_EQ(task.has_value(), c.cookie.has_value()) << c.name;
    if (task) {
      EXPECT_EQ(task->cookie, *c.cookie) << c.name;
    }
  }
}

TEST(ReadTextTaskMessage, UsesAtMostTheBufferOfAHugeCarrier) {
  // A cookie line that ends exactly at the last byte that fits is read; one byte further
  // and its CR LF lies beyond the buffer, whether that byte comes in a full group or in a
  // padded one. Filler makes the carrier 1 MiB.
  const struct {
    const char* name;
    const char* lead;
    std::size_t messageEnd;
    std::size_t messageSize;
    bool cookieRead;
  } cases[] = {
      {"ends at the last byte", "", maxDecodedTextTaskSize, 768 * 1024, true},
      {"ends one byte beyond", "", maxDecodedTextTaskSize + 1, 768 * 1024, false},
      {"with lead, ends at the last byte", "+ ", maxDecodedTextTaskSize, 768 * 1024, true},
      {"with lead, ends one byte beyond", "+ ", maxDecodedTextTaskSize + 1, 768 * 1024, false},
      {"ends one byte beyond, in a padded group", "", maxDecodedTextTaskSize + 1,
       maxDecodedTextTaskSize + 1, false},
  };
  for (const auto& c : cases) {
    const std::string head = "url: h\r\ncookie: ";
    const std::string cookie(c.messageEnd - head.size() - 2, 'k');
    std::string message = head + cookie + "\r\n";
    message.resize(c.messageSize, 'y');
    const std::string carrier = c.lead + base64(message);

    const std::optional<TaskRecord> task = readTextTaskMessage(widen(carrier));
    ASSERT_TRUE(task) << c.name;
    EXPECT_EQ(task->cookie, c.cookieRead ? widen(cookie) : u"") << c.name;
  }
}

// The message as groups that each give one byte: "=" in the third place, a letter in the
// fourth, and decoding goes on. A sender may write any message so.
std::string oneByteGroups(std::string_view message) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string carrier;
  for (const char c : message) {
    const auto byte = static_cast<std::uint8_t>(c);
    carrier += alphabet[byte >> 2];
    carrier += alphabet[(byte & 3) << 4];
    carrier += "=A";
  }
  return carrier;
}

TEST(ReadTextTaskMessage, ReadsAsFarAsTheDecoderReachesInOneByteGroups) {
  const struct {
    const char* name;
    std::size_t messageEnd;   // where the cookie line's CR LF ends
    std::size_t messageSize;  // with filler after it
    bool cookieRead;
  } cases[] = {
      {"a 4,023-byte message", 4023, 4023, true},
      {"ends at the last byte", maxDecodedTextTaskSize, maxDecodedTextTaskSize + 64, true},
      {"ends one byte beyond", maxDecodedTextTaskSize + 1, maxDecodedTextTaskSize + 64, false},
  };
  for (const auto& c : cases) {
    const std::string head = "url: h\r\ncookie: ";
    const std::string cookie(c.messageEnd - head.size() - 2, 'k');
    std::string message = head + cookie + "\r\n";
    message.resize(c.messageSize, 'y');
    const std::string carrier = oneByteGroups(message);
    ASSERT_EQ(carrier.size(), 4 * message.size()) << c.name;

    const std::optional<TaskRecord> task = readTextTaskMessage(widen(carrier));
    ASSERT_TRUE(task) << c.name;
    EXPECT_EQ(task->url, u"http://h") << c.name;
    EXPECT_EQ(task->cookie, c.cookieRead ? widen(cookie) : u"") << c.name;
  }
}

// ---- the handler ----

TEST(TextTaskHandOff, GivesTheMessagesTaskOrNone) {
  const struct {
    const char* name;
    std::u16string text;
    std::size_t tasks;
  } cases[] = {
      {"a task", widen(base64(exampleMessage)), 1},
      {"empty text", u"", 0},
      {"no CR LF", widen(base64("url: host/a")), 0},
      {"url after CR LF", widen(base64("x\r\nurl: h\r\n")), 0},
      {"not base64", u"url: h\r\n", 0},
  };
  for (const auto& c : cases) {
    const HandOffTasks tasks = textTaskHandOff(c.text);
    ASSERT_EQ(tasks.size(), c.tasks) << c.name;
    if (!tasks.empty()) {
      EXPECT_EQ(tasks.front().url, u"http://host/dir/a b.zip") << c.name;
    }
  }
}

}  // namespace
}  // namespace velmora
