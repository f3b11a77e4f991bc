/*
 * Table-driven tests of parseRequest and of the functions that write the answers. A parse gives a
 * request or a problem, and beside either of them the id, if one was read, so that even a refusal
 * can be matched to its request. Sound messages are compared by type, items and id, and refused
 * ones go through one shared checker that compares error code, message and id. The item limit has
 * a test of its own, since its messages are built at run time. The answers are compared as exact
 * text, except for the long one, which is parsed back first.
 */
#include "tools/agent/request.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/task_list_format.h"

namespace velmora::agent {

// Where lookup finds them for the record (they are this file's own).
static void PrintTo(const DownloadItem& item, std::ostream* os) {
  *os << "{url " << ::testing::PrintToString(item.url) << ", referrer "
      << ::testing::PrintToString(item.referrer) << ", cookie "
      << ::testing::PrintToString(item.cookie) << ", fileName "
      << ::testing::PrintToString(item.fileName) << "}";
}

// The comparison of two item vectors calls this from inside the standard library, where it is
// found only through the namespace of its arguments. In the unnamed namespace below it would not
// be found, and the tests would not compile.
static bool operator==(const DownloadItem& a, const DownloadItem& b) {
  // A member added to the record has to be added here and in PrintTo as well, or a wrong value in
  // it goes unnoticed.
  return a.url == b.url && a.referrer == b.referrer && a.cookie == b.cookie &&
         a.fileName == b.fileName;
}

namespace {

using namespace std::string_literals;
using Json = nlohmann::ordered_json;

// Appends the part whole, with any separator at its end, so a list built this way ends in one
// separator too many, which the caller has to deal with. Zero times gives an empty string.
std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Rows are filled by position, so the order of the members matters, and the id stands last so that
// rows without one can leave it out.
struct SoundCase {
  const char* name;
  std::string message;
  RequestType type;
  // Items name just the members they expect and leave the others at their defaults, so a value
  // picked up from a nested or unrelated member makes the comparison fail.
  std::vector<DownloadItem> items;
  // No value means that the parser must report no id, not that the id goes unchecked.
  std::optional<Json> id = std::nullopt;
};

TEST(ParseRequest, ReadsEachKnownFieldAndPassesOverTheRest) {
  // The longest id that is accepted. The row with 1,025 bytes in the test of wrong types holds the
  // other side of this limit.
  const std::string id1024(1024, 'i');
  const SoundCase cases[] = {
      {"ping", R"({"type":"ping"})", RequestType::ping, {}},
      {"a download with every field",
       R"({"type":"download","url":"https://e/a","referrer":"https://e/","cookie":"k=v","fileName":"a.zip"})",
       RequestType::download,
       {{"https://e/a", "https://e/", "k=v", "a.zip"}}},
      {"members in any order, and escapes",
       R"({"fileName":"\ud83d\udce6\\\"","url":"https://e/\r\n\u0000","type":"download"})",
       RequestType::download,
       {{.url = "https://e/\r\n\0"s, .fileName = "📦\\\""}}},
      {"a text given as null is one not given",
       R"({"type":"download","url":"u","referrer":null,"cookie":null,"fileName":null})",
       RequestType::download,
       {{.url = "u"}}},
      {"downloads in order",
       R"({"type":"downloads","items":[{"url":"1","cookie":"c"},{"url":"2"},{"fileName":"f","url":"3"}]})",
       RequestType::downloads,
       {{.url = "1", .cookie = "c"}, {.url = "2"}, {.url = "3", .fileName = "f"}}},
      {"unknown members, nested, with known names inside",
       R"({"x":{"url":"no","type":"ping"},"type":"download","y":[{"url":"no"},[1,{"id":2}]],"url":"yes","z":null})",
       RequestType::download,
       {{.url = "yes"}}},
      {"an item's members that only a request has are passed over",
       R"({"type":"downloads","items":[{"url":"a","type":5,"items":"x","id":{},"more":[[]]}]})",
       RequestType::downloads,
       {{.url = "a"}}},
      {"a download's items are passed over",
       R"({"type":"download","url":"top","items":[{"url":"item"}]})",
       RequestType::download,
       {{.url = "top"}}},
      {"downloads ignore a top-level url",
       R"({"type":"downloads","url":"top","cookie":"c","items":[{"url":"item"}]})",
       RequestType::downloads,
       {{.url = "item"}}},
      {"a ping's download fields are passed over",
       R"({"type":"ping","url":"u","items":[{"url":"i"}]})", RequestType::ping, {}},
      // Duplicate members: the last one counts, as for a JSON.parse in the extension.
      {"a duplicate url", R"({"type":"download","url":"first","url":"last"})",
       RequestType::download,
       {{.url = "last"}}},
      {"a duplicate type", R"({"type":"ping","url":"u","type":"download"})",
       RequestType::download,
       {{.url = "u"}}},
      {"duplicate items",
       R"({"type":"downloads","items":[{"url":"a"},{"url":"b"}],"items":[{"url":"c"}]})",
       RequestType::downloads,
       {{.url = "c"}}},
      {"an item's duplicate cookie",
       R"({"type":"downloads","items":[{"url":"a","cookie":"1","cookie":"2"}]})",
       RequestType::downloads,
       {{.url = "a", .cookie = "2"}}},
      {"a duplicate id", R"({"type":"ping","id":"a","id":2})", RequestType::ping, {}, Json(2)},
      {"a number id", R"({"type":"ping","id":-7})", RequestType::ping, {}, Json(-7)},
      {"the largest unsigned id", R"({"id":18446744073709551615,"type":"ping"})",
       RequestType::ping, {}, Json(18446744073709551615u)},
      {"a fractional id", R"({"type":"ping","id":1.5})", RequestType::ping, {}, Json(1.5)},
      {"an id of 1,024 bytes", R"({"type":"ping","id":")" + id1024 + R"("})", RequestType::ping,
       {}, Json(id1024)},
      {"white space around the request", " \r\n\t{\"type\":\"ping\"} \n", RequestType::ping, {}},
  };
  for (const SoundCase& c : cases) {
    const ParsedRequest parsed = parseRequest(c.message);
    // Ends the whole test at the first refused message, because the next lines read through the
    // request.
    ASSERT_TRUE(parsed.request) << c.name << ": " << parsed.problem.message;
    EXPECT_EQ(parsed.request->type, c.type) << c.name;
    EXPECT_EQ(parsed.request->items, c.items) << c.name;
    // JSON numbers compare by value across their integer kinds, so an expected id built from a
    // signed 2 also equals one held as unsigned.
    EXPECT_EQ(parsed.id, c.id) << c.name;
  }
}

struct RefusalCase {
  const char* name;
  // A std::string and not a pointer, because one row holds a NUL byte in the middle, and the bytes
  // after it must reach the parser too.
  std::string message;
  std::string problem;
  std::optional<Json> id = std::nullopt;
};

// All rows of one call share the error code. With wholeMessage false, a row's problem is only the
// start of the expected message, for texts whose end is not fixed here.
void checkRefusals(const std::vector<RefusalCase>& cases, std::string_view error,
                   bool wholeMessage) {
  for (const RefusalCase& c : cases) {
    const ParsedRequest parsed = parseRequest(c.message);
    // Nothing below reads through the request, so a failure here lets the remaining checks and
    // rows run.
    EXPECT_FALSE(parsed.request) << c.name;
    EXPECT_EQ(parsed.problem.error, error) << c.name;
    if (wholeMessage) {
      EXPECT_EQ(parsed.problem.message, c.problem) << c.name;
    } else {
      // For "not JSON: " the first 10 bytes are compared. A message shorter than that is not an
      // error for substr; it just compares unequal, and the whole message is printed.
      EXPECT_EQ(parsed.problem.message.substr(0, c.problem.size()), c.problem)
          << c.name << ": " << parsed.problem.message;
    }
    EXPECT_EQ(parsed.id, c.id) << c.name;
  }
}

// The first fault decides the message, yet reading goes on to the end for the sake of the id: with
// "url":5, then "cookie":{"id":1}, then "id":7, the problem names the url and the id is 7, since
// the nested one does not count. An id that is itself refused is not reported, so those rows
// expect none.
TEST(ParseRequest, RefusesFieldsOfTheWrongType) {
  checkRefusals(
      {
          {"an array", "[]", "a request is a JSON object"},
          {"a number", "1", "a request is a JSON object"},
          {"a string", R"("ping")", "a request is a JSON object"},
          {"null", "null", "a request is a JSON object"},
          {"a number type", R"({"type":1})", "\"type\" is not a string"},
          {"a null type", R"({"type":null})", "\"type\" is not a string"},
          {"an array type", R"({"type":["ping"]})", "type is not a string"},
          {"a number url", R"({"type":"download","url":5})", "url is not a string"},
          {"a null url", R"({"type":"download","url":null})", "url is not a string"},
          {"an object url", R"({"type":"download","url":{}})", "url is not a string"},
          {"a boolean cookie", R"({"type":"download","url":"u","cookie":true})",
           "cookie is not a string"},
          {"an array file name", R"({"type":"download","url":"u","fileName":["a"]})",
           "fileName is not a string"},
          {"items an object", R"({"type":"downloads","items":{}})", "items is not an array"},
          {"items a string", R"({"type":"downloads","items":"x"})", "\"items\" is not an array"},
          {"items null", R"({"type":"downloads","items":null})", "\"items\" is not an array"},
          {"an item a number", R"({"type":"downloads","items":[1]})", "items[0] is not an object"},
          {"an item an array", R"({"type":"downloads","items":[{"url":"a"},[]]})",
           "items[1] is not an object"},
          {"an item null", R"({"type":"downloads","items":[{"url":"a"},null]})",
           "items[1] is not an object"},
          {"an item's number url", R"({"type":"downloads","items":[{"url":5}]})",
           "items[0].url is not a string"},
          {"an item's array cookie", R"({"type":"downloads","items":[{"url":"a"},{"cookie":[]}]})",
           "items[1].cookie is not a string"},
          {"a boolean id", R"({"type":"ping","id":true})", "\"id\" is neither a string nor a number"},
          {"a null id", R"({"type":"ping","id":null})", "\"id\" is neither a string nor a number"},
          {"an object id", R"({"type":"ping","id":{}})", "\"id\" is neither a string nor a number"},
          {"an array id", R"({"type":"ping","id":[1]})", "\"id\" is neither a string nor a number"},
          {"an id of 1,025 bytes", R"({"type":"ping","id":")" + std::string(1025, 'i') + R"("})",
           "\"id\" is longer than 1024 bytes"},
          {"an id before a field of the wrong type is kept",
           R"({"id":7,"type":"download","url":5})", "url is not a string", Json(7)},
          // As the extension sends it: the id added last.
          {"an id after a field of the wrong type is kept",
           R"({"type":"download","url":5,"cookie":{"id":1},"id":7})", "url is not a string", Json(7)},
          {"an id after a wrong item is kept",
           R"({"type":"downloads","items":[{"url":"a"},{"cookie":[1,{}]},{"url":2}],"id":"x"})",
           "items[1].cookie is not a string", Json("x")},
          {"the first fault is the one named",
           R"({"type":"download","url":5,"cookie":6,"id":8})", "url is not a string", Json(8)},
      },
      answerError::badRequest, true);
}

// Here every field has a right type and the fault is in what is absent, empty or unknown. Item
// positions count from zero, and an unknown type is quoted up to 64 bytes, so 100 letters come
// back as 64.
TEST(ParseRequest, RefusesRequestsWithoutWhatTheirTypeNeeds) {
  checkRefusals(
      {
          {"no type", R"({"url":"u","id":"a"})", "the request has no \"type\"", Json("a")},
          {"an empty object", "{}", "the request has no \"type\""},
          {"an unknown type", R"({"type":"get","id":1})",
           "unknown type (download, downloads or ping): get", Json(1)},
          {"a long unknown type is cut", R"({"type":")" + std::string(100, 't') + R"("})",
           "unknown type (download, downloads or ping): " + std::string(64, 't')},
          {"a type in another case", R"({"type":"Ping"})",
           "unknown type (download, downloads or ping): Ping"},
          {"a download without a url", R"({"type":"download","cookie":"c"})",
           "a download needs a \"url\" that is not empty"},
          {"a download with an empty url", R"({"type":"download","url":""})",
           "a download needs a \"url\" that is not empty"},
          {"a download with its url in items", R"({"type":"download","items":[{"url":"a"}]})",
           "a download needs a \"url\" that is not empty"},
          {"downloads without items", R"({"type":"downloads","url":"u"})",
           "downloads needs \"items\" with at least one item"},
          {"downloads with no item", R"({"type":"downloads","items":[]})",
           "downloads needs \"items\" with at least one item"},
          {"an item without a url", R"({"type":"downloads","items":[{"url":"a"},{"cookie":"c"}]})",
           "items[1] needs a \"url\" that is not empty"},
          {"an item with an empty url", R"({"type":"downloads","items":[{"url":""},{"url":"b"}]})",
           "items[0] needs a \"url\" that is not empty"},
      },
      answerError::badRequest, true);
}

TEST(ParseRequest, RefusesWhatIsNotJsonAndKeepsAnIdReadBeforeIt) {
  checkRefusals(
      {
          {"nothing", "", "not JSON: "},
          {"an object left open", R"({"type":"ping")", "not JSON: "},
          {"a second value after the request", R"({"type":"ping"}{})", "not JSON: "},
          {"single quotes", "{'type':'ping'}", "not JSON: "},
          {"a trailing comma", R"({"type":"ping",})", "not JSON: "},
          {"a raw control character in a text", "{\"type\":\"download\",\"url\":\"a\nb\"}",
           "not JSON: "},
          {"a NUL byte in a text", "{\"type\":\"download\",\"url\":\"a\0b\"}"s, "not JSON: "},
          {"a byte that is not UTF-8", "{\"type\":\"download\",\"url\":\"\xff\"}", "not JSON: "},
          {"a lone surrogate", R"({"type":"download","url":"\ud800"})", "not JSON: "},
          {"an id before the fault is kept", R"({"id":3,"type":"ping"} x)", "not JSON: ",
           Json(3)},
      },
      answerError::badRequest, false);
}

TEST(ParseRequest, TakesAHundredThousandItemsAndNoMore) {
  const std::string item = R"({"url":"u"},)";
  const auto downloads = [&](std::size_t count) {
    std::string message = R"({"type":"downloads","id":9,"items":[)" + repeated(item, count);
    // Turns the comma after the last item into the closing bracket. This needs a count of at least
    // one; with zero it would overwrite the opening bracket instead.
    message.back() = ']';
    return message + "}";
  };
  const ParsedRequest most = parseRequest(downloads(maxTaskListTasks));
  ASSERT_TRUE(most.request) << most.problem.message;
  EXPECT_EQ(most.request->items.size(), static_cast<std::size_t>(maxTaskListTasks));

  const ParsedRequest over = parseRequest(downloads(maxTaskListTasks + 1));
  EXPECT_FALSE(over.request);
  EXPECT_EQ(over.problem.error, answerError::tooLarge);
  // The number is written out here while the messages are sized by the constant, so a change of
  // maxTaskListTasks has to be made in this text too.
  EXPECT_EQ(over.problem.message, "a hand-off holds at most 100000 items");
  // The id stands before the items in the message, so it has been read by the time the limit is
  // passed.
  EXPECT_EQ(over.id, Json(9));
}

TEST(Answers, RepeatTheIdAndStaySmall) {
  // Without an id the member is left out, not written as null.
  EXPECT_EQ(okAnswer(std::nullopt), R"({"ok":true})");
  EXPECT_EQ(okAnswer(Json("a\"b")), R"({"ok":true,"id":"a\"b"})");
  EXPECT_EQ(pingAnswer(Json(1), false, "0.1.0"),
            R"({"ok":true,"window":false,"version":"0.1.0","id":1})");
  // A message that quotes the request is cut, and bytes that are not UTF-8 do not throw.
  const std::string answer =
      problemAnswer(Json(2), {answerError::badRequest, "\xff" + std::string(1000, 'm')});
  // Parsing throws on malformed JSON or invalid UTF-8, so this line also checks that the answer is
  // well formed.
  const Json parsed = Json::parse(answer);
  EXPECT_EQ(parsed["ok"], false);
  EXPECT_EQ(parsed["error"], "bad-request");
  // The cut is made at 400 bytes of the original text, the 0xFF and 399 letters. The one bad byte
  // then becomes a replacement character of three bytes, which gives 3 + 399 = 402.
  EXPECT_EQ(parsed["message"].get<std::string>().size(), 400u + 2);  // U+FFFD for 0xFF
  EXPECT_EQ(parsed["id"], 2);
}

}  // namespace
}  // namespace velmora::agent
