#include "protocol/text_task_writer.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake/text_task.h"
#include "platform/text.h"
#include "protocol/text_task_format.h"

namespace velmora {
namespace {

using namespace std::string_literals;

TEST(Base64Encode, WritesTheStandardAlphabetWithPadding) {
  // RFC 4648's test vectors, and bytes that reach both ends of the alphabet.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\x00\x10\x83\xFF\xFF\xFF"s, "ABCD////"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(testing::base64(bytes), text) << text;
}

TEST(TextTaskMessage, WritesTheUrlLineFirstAndALineForEachValueGiven) {
  EXPECT_EQ(textTaskMessage({"host/dir/a b.zip", "k=v", "host/page", "a b.zip", "agent.exe"}),
            "url: host/dir/a b.zip\r\ncookie: k=v\r\nreferer: host/page\r\n"
            "attachment: a b.zip\r\nprocessname: agent.exe\r\n");
  EXPECT_EQ(textTaskMessage({.url = "h/%\r\n", .attachment = "a"}),
            "url: h/%25%0D%0A\r\nattachment: a\r\n");
  std::string lines;
  appendTextTaskLine(lines, textTaskTag::url, "h/a%20b");
  appendTextTaskLine(lines, textTaskTag::cookie, "");
  EXPECT_EQ(lines, "url: h/a%20b\r\ncookie: \r\n");
}

TEST(TextTaskCarrier, IsTheBase64WidenedWithATerminatingNul) {
  const std::string message = "url: h\r\n";
  const std::u16string carrier = textTaskCarrier(message);
  EXPECT_EQ(carrier, testing::widen(testing::base64(message)) + u'\0');
  std::u16string units(u"dXJs\u00E9");
  units.push_back(u'\0');
  EXPECT_EQ(carrierBytes(units),
            (std::vector<std::uint8_t>{'d', 0, 'X', 0, 'J', 0, 's', 0, 0xE9, 0, 0, 0}));
}

// Whatever the values, the window's reader gives back the url and the other values as
// written, as long as the url has a kept scheme and no value holds a line end or a tag.
TEST(TextTaskMessage, TheWindowReadsBackEveryValueAsWritten) {
  struct Case {
    const char* name;
    TextTaskValues values;
  };
  const Case cases[] = {
      {"the url alone", {.url = "https://example.com/a.zip"}},
      {"every value", {"ftp://h/pub/f.iso", "a=1; b=2", "https://h/page", "f.iso", "agent.exe"}},
      {"%, escapes, CR and LF in the url", {.url = "http://h/a%20b%%41%0D\r%00x\ny"}},
      {"a kept scheme in any letter case", {.url = "HtTpS://H/X"}},
      {"lone CR and LF, spaces at the ends",
       {"http://h/ ", " \rc\n ", "\nr\r", " f:/?*\\.zip ", "p\r"}},
      {"letters beyond ASCII", {"https://h/Отчёт/📦", "é", "ü", "Отчёт 📦.zip", "ß"}},
      {"a value holding a tag of an earlier line",
       {"http://h/", "c", "r", "cookie: referer: x", "attachment: y"}},
  };
  for (const Case& c : cases) {
    const std::u16string carrier = textTaskCarrier(textTaskMessage(c.values));
    const std::optional<TaskRecord> task = readTextTaskMessage(carrier);
    ASSERT_TRUE(task) << c.name;
    using platform::utf8ToUtf16;
    EXPECT_EQ(task->url, utf8ToUtf16(c.values.url)) << c.name;
    EXPECT_EQ(task->cookie, utf8ToUtf16(c.values.cookie)) << c.name;
    EXPECT_EQ(task->referer, utf8ToUtf16(c.values.referer)) << c.name;
    EXPECT_EQ(task->fileName, utf8ToUtf16(c.values.attachment)) << c.name;
    EXPECT_EQ(task->browser, utf8ToUtf16(c.values.processName)) << c.name;
  }
}

}  // namespace
}  // namespace velmora
