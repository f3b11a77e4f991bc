#include "tools/agent/hand_off.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/text_task.h"
#include "platform/text.h"
#include "platform/window_host.h"
#include "protocol/messages.h"
#include "protocol/task_list_format.h"
#include "tasklist/task_list_reader.h"
#include "window/background_window.h"

namespace velmora::agent {
namespace {

constexpr std::string_view browser = "chromium";

// Texts just past what a task list holds (4096 units), to push an item to the text task
// message.
const std::string cookie9K = "k=" + std::string(9214, 'v');
const std::string url5000 = "https://example.com/" + std::string(4980, 'a');

// The plan's message read back by the window's own readers, as the window gets it.
HandOffTasks delivered(const HandOff& handOff) {
  HandOffTasks tasks;
  if (handOff.via == HandOffVia::taskList) {
    readTaskList(TaskListVariant::utf16, handOff.bytes.data(), handOff.bytes.size(), tasks);
  } else {
    const platform::CopyData block{static_cast<std::uint32_t>(CopyDataKind::textTask),
                                   handOff.bytes.data(),
                                   static_cast<std::uint32_t>(handOff.bytes.size())};
    tasks = textTaskHandOff(copyDataText(block));
  }
  return tasks;
}

const char* routeName(std::optional<HandOffVia> via) {
  if (!via) return "none";
  return *via == HandOffVia::taskList ? "list" : "text";
}

// What the callback gets must be every item as it was sent, with the marks of its message.
void expectDeliveredUnchanged(const std::vector<DownloadItem>& items, const HandOff& handOff,
                              const char* name) {
  const HandOffTasks tasks = delivered(handOff);
  ASSERT_EQ(tasks.size(), items.size()) << name;
  const bool list = handOff.via == HandOffVia::taskList;
  const std::int32_t specialType =
      !list ? 0 : items.size() == 1 ? specialTypeSingleTask : specialTypeListTask;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TaskRecord& task = taskAt(tasks, i);
    const DownloadItem& item = items[i];
    using platform::utf8ToUtf16;
    EXPECT_EQ(task.url, utf8ToUtf16(item.url)) << name << ", item " << i;
    EXPECT_EQ(task.referer, utf8ToUtf16(item.referrer)) << name << ", item " << i;
    EXPECT_EQ(task.cookie, utf8ToUtf16(item.cookie)) << name << ", item " << i;
    EXPECT_EQ(task.fileName, utf8ToUtf16(item.fileName)) << name << ", item " << i;
    EXPECT_EQ(task.browser, utf8ToUtf16(browser)) << name << ", item " << i;
    EXPECT_EQ(task.statClick, list ? u"" : u"wfp") << name << ", item " << i;
    EXPECT_EQ(task.specialType, specialType) << name << ", item " << i;
  }
}

struct PlanCase {
  const char* name;
  std::vector<DownloadItem> items;
  std::optional<HandOffVia> via;  // none: refused
  std::string problem = {};       // the refusal's message, all of it
  std::string_view error = answerError::badRequest;
};

void checkPlans(const std::vector<PlanCase>& cases) {
  for (const PlanCase& c : cases) {
    const HandOffPlan plan = planHandOff(c.items, browser);
    const std::optional<HandOffVia> via =
        plan.handOff ? std::optional(plan.handOff->via) : std::nullopt;
    EXPECT_STREQ(routeName(via), routeName(c.via)) << c.name << ": " << plan.problem.message;
    if (plan.handOff) {
      expectDeliveredUnchanged(c.items, *plan.handOff, c.name);
    } else {
      EXPECT_EQ(plan.problem.error, c.error) << c.name;
      EXPECT_EQ(plan.problem.message, c.problem) << c.name;
    }
  }
}

constexpr auto list = HandOffVia::taskList;
constexpr auto text = HandOffVia::textTask;

// The browser test's cases (docs/native-messaging.md), each a single download.
TEST(PlanHandOff, EachCaseOfTheBrowserTestTakesItsMessageOrItsRefusal) {
  checkPlans({
      {"a url with %20", {{.url = "https://example.com/a%20b.zip"}}, list},
      {"magnet url", {{.url = "magnet:?xt=urn:btih:abc&dn=a%20b"}}, list},
      {"ftp url, referrer, two cookies, file name",
       {{"ftp://example.com/pub/f.iso", "https://example.com/page", "a=1; b=2", "f.iso"}},
       list},
      {"a cookie of 9 KB", {{.url = "https://example.com/a", .cookie = cookie9K}}, text},
      {"a file name in Cyrillic, and outside the BMP",
       {{.url = "https://example.com/a", .fileName = "Отчёт май 📦.zip"}}, list},
      {"a file name with a backslash",
       {{.url = "https://example.com/a", .fileName = "dir\\name.zip"}}, list},
      {"a file name with :, / and ?",
       {{.url = "https://example.com/a", .fileName = "a:b/c?.zip"}}, text},
      {"a url that ends in a space", {{.url = "https://example.com/a "}}, text},
      {"a cookie with a lone CR and a lone LF",
       {{.url = "https://example.com/a", .cookie = "a=1\rb=2\nc=3"}}, list},
      {"a referrer holding CR LF",
       {{.url = "https://example.com/a", .referrer = "https://example.com/\r\npage"}}, list},
      {"a url holding CR LF, with a 9 KB cookie",
       {{.url = "https://example.com/a\r\nb", .cookie = cookie9K}}, text},
      {"a file name holding CR LF",
       {{.url = "https://example.com/a", .fileName = "a\r\nb.zip"}},
       std::nullopt,
       "fileName holds CR, which a task list drops from a file name, and fileName holds CR LF, "
       "which ends a value of a text task message"},
      {"a cookie holding NUL",
       {{.url = "https://example.com/x", .cookie = std::string("a=\0", 3)}},
       std::nullopt,
       "cookie holds a NUL, which ends a delivered text"},
      {"a 9 KB cookie with a magnet url",
       {{.url = "magnet:?xt=urn:btih:abc", .cookie = cookie9K}},
       std::nullopt,
       "cookie needs 9216 UTF-16 units in a task list, which holds 4096, and a text task "
       "message puts \"http://\" in front of a url that does not begin with http://, https:// "
       "or ftp://"},
      {"a url of 5,000 characters with a 9 KB cookie",
       {{.url = url5000, .cookie = cookie9K}},
       std::nullopt,
       "url needs 5000 UTF-16 units in a task list, which holds 4096, and a text task message "
       "holds 10239 bytes, and this one needs 14256"},
      {"a url that ends in a space, a referrer holding the cookie tag, no cookie",
       {{.url = "https://example.com/a ", .referrer = "https://example.com/?q=cookie: x"}},
       std::nullopt,
       "url begins or ends with white space, which a task list trims, and referrer holds "
       "\"cookie: \", a tag of a text task message"},
      {"a url that ends in LF",
       {{.url = "https://example.com/a\n"}},
       std::nullopt,
       "url begins or ends with white space, which a task list trims, and a text task message "
       "drops CR and LF at the end of a url"},
      {"a link with its own cookies and the page as referrer",
       {{"https://example.com/files/report", "https://example.com/page", "session=abc123",
         "Отчёт май.zip"}},
       list},
  });
}

// Where the task list stops and the text task message takes over, and where that one stops.
TEST(PlanHandOff, TheListTakesTextsUpToItsLimitsAndTheTextTaskMessageTheRest) {
  const std::string url4096 = "https://example.com/" + std::string(4076, 'a');
  // "url: " URL CR LF "cookie: " COOKIE CR LF "processname: chromium" CR LF, 61 bytes
  // besides the cookie for this url.
  const std::string url = "https://example.com/a";
  const std::string cookieToFill(maxTextTaskMessageBytes - 61, 'c');
  checkPlans({
      {"a url of 4,096 units", {{.url = url4096}}, list},
      {"a url of 4,097 units", {{.url = url4096 + "b"}}, text},
      {"a url of 4,096 units, most of them outside the BMP",
       {{.url = "https://e/" + [] {
           std::string s;
           for (int i = 0; i < 2043; ++i) s += "📦";
           return s;
         }()}},
       list},
      {"a file name of 2,048 backslashes, 4,096 units once each is written \\*",
       {{.url = url, .fileName = std::string(2048, '\\')}}, list},
      {"a file name of 2,049 backslashes",
       {{.url = url, .fileName = std::string(2049, '\\')}}, text},
      {"a file name that ends in a backslash", {{.url = url, .fileName = "name\\"}}, list},
      {"a file name with \\* in it", {{.url = url, .fileName = "a\\*b"}}, text},
      {"a file name that ends in a no-break space",
       {{.url = url, .fileName = "name\xC2\xA0"}}, text},
      {"a referrer that begins with an ideographic space",
       {{.url = url, .referrer = "\xE3\x80\x80https://example.com/"}}, text},
      {"a text task message of exactly 10,239 bytes", {{.url = url, .cookie = cookieToFill}},
       text},
      {"a text task message of 10,240 bytes",
       {{.url = url, .cookie = cookieToFill + "c"}},
       std::nullopt,
       "cookie needs 10179 UTF-16 units in a task list, which holds 4096, and a text task "
       "message holds 10239 bytes, and this one needs 10240"},
  });
}

// The url goes percent-decoded, and the other values are found by the first of their tags.
TEST(PlanHandOff, ATextTaskMessageCarriesEveryValueAsSentOrIsRefused) {
  const std::string url = "https://example.com/a";
  checkPlans({
      {"%, CR and LF in the url come back as sent",
       {{.url = "https://example.com/a%20b%%41%0D\r%00\nc", .cookie = cookie9K}}, text},
      {"a kept scheme in upper case", {{.url = "HTTPS://EXAMPLE.COM/X", .cookie = cookie9K}},
       text},
      {"a url with Latin-1 letters and others", {{.url = "https://example.com/café/Отчёт",
                                                   .cookie = cookie9K}},
       text},
      {"a url of characters below U+0100 alone goes in a list",
       {{.url = "https://example.com/café"}}, list},
      {"a url of characters below U+0100 that the window keeps as they are",
       {{.url = "https://example.com/café", .cookie = cookie9K}}, text},
      {"a url of characters below U+0100 that have the shape of UTF-8",
       {{.url = "https://example.com/\u00C3\u00A9", .cookie = cookie9K}},
       std::nullopt,
       "cookie needs 9216 UTF-16 units in a task list, which holds 4096, and a text task "
       "message re-reads a url of characters below U+0100 as UTF-8"},
      {"a url of nothing but a line end",
       {{.url = "\r\n"}},
       std::nullopt,
       "url begins or ends with white space, which a task list trims, and a text task message "
       "gives no task for this url"},
      {"lone CR and LF in every value but the url",
       {{url, "https://example.com/\r", "\na=1\r", "\rname\n"}}, text},
      {"a referrer holding the cookie tag after a cookie",
       {{url, "https://example.com/?q=cookie: x", cookie9K}}, text},
      {"a file name holding the tags of every earlier line",
       {{url, "https://example.com/", cookie9K, "cookie: referer: x"}}, text},
      {"a cookie holding the referer tag",
       {{url, "https://example.com/", cookie9K + "referer: x"}},
       std::nullopt,
       "cookie needs 9226 UTF-16 units in a task list, which holds 4096, and cookie holds "
       "\"referer: \", a tag of a text task message"},
      {"a referrer holding the attachment tag, no file name",
       {{url, "https://example.com/?attachment: x", cookie9K}},
       std::nullopt,
       "cookie needs 9216 UTF-16 units in a task list, which holds 4096, and referrer holds "
       "\"attachment: \", a tag of a text task message"},
      {"a file name holding the processname tag",
       {{.url = url, .cookie = cookie9K, .fileName = "processname: x"}},
       std::nullopt,
       "cookie needs 9216 UTF-16 units in a task list, which holds 4096, and fileName holds "
       "\"processname: \", a tag of a text task message"},
      {"a cookie holding CR LF",
       {{.url = url, .cookie = cookie9K + "\r\nx"}},
       std::nullopt,
       "cookie needs 9219 UTF-16 units in a task list, which holds 4096, and cookie holds CR "
       "LF, which ends a value of a text task message"},
  });
}

// Texts carry over from task to task in a list, so what one item leaves out must not reach
// the next from the item before.
TEST(PlanHandOff, SeveralItemsGoInOneListEachAsSentOrTheWholeRequestIsRefused) {
  const DownloadItem full{"https://example.com/1.zip", "https://example.com/page", "k=v",
                          "one\\1.zip"};
  checkPlans({
      {"a page's links with shared referrer and cookie",
       {full, {"https://example.com/2.zip", full.referrer, full.cookie},
        {"magnet:?xt=urn:btih:abc", full.referrer, full.cookie}},
       list},
      {"texts that an item leaves out do not carry over",
       {full, {.url = "https://example.com/2.zip"}, full, {.url = full.url}}, list},
      {"equal items one after another", {full, full, full}, list},
      {"one item that only a text task message could carry",
       {full, {.url = "https://example.com/2.zip", .fileName = "a:b"}},
       std::nullopt,
       "items[1].fileName holds \":\", which a task list drops from a file name (several items "
       "go in a task list only)"},
      {"an item with a NUL after one the list cannot carry",
       {{.url = "https://example.com/ "}, {.url = "https://example.com/", .cookie = {"\0", 1}}},
       std::nullopt,
       "items[1].cookie holds a NUL, which ends a delivered text"},
  });
}

TEST(PlanHandOff, AListOverTheLargestContainerIsTooLarge) {
  // Items that alternate between two sets of full-length texts, so that each is written.
  std::vector<DownloadItem> items;
  const std::string a(maxTaskListTextBytes / 2, 'a');
  const std::string b(maxTaskListTextBytes / 2, 'b');
  for (int i = 0; i < 2100; ++i) {
    const std::string& t = i % 2 ? a : b;
    items.push_back({"https://" + t.substr(8), t, t, t});
  }
  const HandOffPlan plan = planHandOff(items, browser);
  ASSERT_FALSE(plan.handOff);
  EXPECT_EQ(plan.problem.error, answerError::tooLarge);
  EXPECT_EQ(plan.problem.message, "the task list would be over 67108864 bytes");
}

}  // namespace
}  // namespace velmora::agent
