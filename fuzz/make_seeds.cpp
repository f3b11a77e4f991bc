// Writes the seed corpora of the fuzz targets into <folder>/<target>/, made with the
// protocol's writers (the text task message's and the task list's) so that each seed is a well-formed start:
//
//   build-fuzz/fuzz/velmora_make_seeds fuzz/corpus
//
// The layouts of the dispatch and endpoint seeds are those their targets describe.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/posix/endpoint_request.h"
#include "platform/window_host.h"
#include "protocol/task_list_writer.h"
#include "protocol/text_task_format.h"
#include "protocol/text_task_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using velmora::TaskListVariant;
using velmora::TaskListWriter;
using velmora::platform::copyDataMessage;

fs::path root;
bool failed = false;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path folder = root / target;
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", (folder / name).c_str());
    failed = true;
  }
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes utf16(std::string_view ascii, bool terminated = true) {
  Bytes bytes;
  for (char c : ascii) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

Bytes word(std::uint32_t value) {
  Bytes out;
  velmora::platform::appendLe32(out, value);
  return out;
}

std::string base64(std::string_view text) {
  const Bytes bytes = bytesOf(text);
  return velmora::base64Encode(bytes);
}

const std::string fullTask = [] {
  using namespace velmora::textTaskTag;
  std::string message;
  velmora::appendTextTaskLine(message, url, "example.com/files/a%20b.zip");
  velmora::appendTextTaskLine(message, cookie, "session=1; theme=dark");
  velmora::appendTextTaskLine(message, referer, "http://example.com/");
  velmora::appendTextTaskLine(message, attachment, "a b.zip");
  velmora::appendTextTaskLine(message, processName, "browser.exe");
  return message;
}();

Bytes list(TaskListVariant variant, const std::function<void(TaskListWriter&)>& build) {
  TaskListWriter writer(variant);
  build(writer);
  if (!writer.error().empty()) {
    std::fprintf(stderr, "make_seeds: %s\n", writer.error().c_str());
    failed = true;
  }
  return writer.bytes();
}

void singleTask(TaskListWriter& w) {
  w.beginTask();
  w.text("URL", "http://example.com/file.iso");
  w.text("FILENAME", "file.iso");
  w.text("REFERURL", "http://example.com/");
  w.text("COOKIE", "id=7");
  w.text("STATCLICK", "menu");
  w.text("BROWSER", "browser.exe");
  w.text("CHARSET", "utf-8");
  w.text("COMMENTS", "nightly");
  w.text("CID", "c1");
  w.text("STATURL", "http://example.com/stat");
  w.text("PATH", "downloads");
  w.text("ONLYFROMORIGIN", "1");
  w.text("ORIGINTHREADCOUNT", "4");
  w.text("TICKCOUNT", "-12");
  w.text("VELMORAEXIST", "1");
  w.text("ORIGINEXPLORER", "IExplore.exe");
  w.text("unknownkey", "ignored");
  w.taskOption(2);
}

void threeTasks(TaskListWriter& w) {
  for (const char* url : {"http://a/1", "http://b/2", "ftp://c/3"}) {
    w.beginTask();
    w.text("url", url);
    w.text("Cookie", "k=v");
    w.text("FILENAME", "a:b*c?.txt");
  }
}

void receivedData(TaskListWriter& w) {
  w.beginTask();
  w.text("URL", "http://example.com/stream");
  const Bytes received = bytesOf("HTTP/1.1 200 OK\r\n\r\n");
  w.receivedData(received);
  w.protocolInfo(Bytes(velmora::protocolInfoBytes, 0x5A));
}

// A dispatch record: op, flags, word, lParam, length, data.
Bytes record(std::uint8_t op, std::uint8_t flags, std::uint32_t w, std::uint32_t lParam,
             const Bytes& data) {
  Bytes out{op, flags};
  out = out + word(w) + word(lParam);
  out.push_back(static_cast<std::uint8_t>(data.size()));
  out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  return out + data;
}

// An endpoint request: its header and data.
Bytes request(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam, bool hasData,
              const Bytes& data, std::uint32_t claimed) {
  velmora::platform::posix::EndpointRequest head;
  head.message = message;
  head.wParam = wParam;
  head.lParam = lParam;
  head.hasData = hasData;
  std::uint8_t header[velmora::platform::posix::requestHeaderSize];
  velmora::platform::posix::encodeRequestHeader(head, claimed, header);
  return Bytes(header, header + sizeof header) + data;
}

Bytes request(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam, bool hasData,
              const Bytes& data) {
  return request(message, wParam, lParam, hasData, data, static_cast<std::uint32_t>(data.size()));
}

void base64Seeds() {
  const std::string t = "base64_decode_fuzzer";
  seed(t, "task", Bytes{0xFF} + bytesOf(base64(fullTask)));
  seed(t, "plus-lead", Bytes{0xFF} + bytesOf("+ " + base64(fullTask)));
  seed(t, "small-room", Bytes{5} + bytesOf(base64("hello world")));
  seed(t, "cr-ends", Bytes{0xFF} + bytesOf(base64("abc") + "\r\nQUJD"));
  seed(t, "pad-third", Bytes{0xFF} + bytesOf("QQ=AQUJD"));
  seed(t, "outside-alphabet", Bytes{0xFF} + bytesOf("QUJD*QUJD"));
}

void textTaskSeeds() {
  const std::string t = "text_task_fuzzer";
  seed(t, "task", Bytes{0} + bytesOf(base64(fullTask)));
  seed(t, "utf16-carrier", Bytes{1} + utf16(base64(fullTask), false));
  seed(t, "plus-lead", Bytes{0} + bytesOf("+ " + base64(fullTask)));
  seed(t, "ftp", Bytes{0} + bytesOf(base64("url: ftp://h/f%E4%B8%AD\r\n")));
  seed(t, "no-line-end", Bytes{0} + bytesOf(base64("url: http://h/")));
  seed(t, "url-after-line", Bytes{0} + bytesOf(base64("cookie: c\r\nurl: h\r\n")));
  seed(t, "message", Bytes{0} + bytesOf(fullTask));
}

void percentSeeds() {
  const std::string t = "percent_decode_fuzzer";
  seed(t, "escapes", bytesOf("http%3A%2F%2Fh%2Fa%20b%e4%b8%ad"));
  seed(t, "malformed", bytesOf("a%zz"));
  seed(t, "cut-escape", bytesOf("tail%4"));
  seed(t, "zero-byte", bytesOf(std::string_view("nul%00after\0%zz", 16)));
  seed(t, "hex", bytesOf("00ff7Fa0"));
}

void taskListSeeds(const std::string& t, TaskListVariant variant) {
  const Bytes single = list(variant, singleTask);
  seed(t, "single", single);
  seed(t, "three", list(variant, threeTasks));
  seed(t, "received", list(variant, receivedData));
  seed(t, "no-tasks", list(variant, [](TaskListWriter& w) { w.setTaskCount(0); }));
  seed(t, "negative-count", list(variant, [](TaskListWriter& w) { w.setTaskCount(-1); }));
  seed(t, "ends-early", list(variant, [](TaskListWriter& w) {
         w.setTaskCount(3);
         w.beginTask();
         w.text("URL", "http://h/only");
       }));
  seed(t, "too-long-text", list(variant, [](TaskListWriter& w) {
         w.beginTask();
         w.rawEntry("URL");
         w.rawWord(velmora::maxTaskListTextBytes + 1);
       }));
  seed(t, "truncated", Bytes(single.begin(), single.begin() + static_cast<long>(single.size() / 2)));
}

void dispatchSeeds() {
  const std::string t = "dispatch_fuzzer";
  const Bytes wideList = list(TaskListVariant::utf16, threeTasks);
  const Bytes ansiList = list(TaskListVariant::ansi, singleTask);
  const Bytes link = record(0, 0x81, 0, 0, utf16("magnet:?xt=urn:btih:0"));
  const Bytes textTask = record(0, 0x81, 1, 0, utf16(base64(fullTask)));
  const Bytes file = record(0, 0x81, 2, 0, ansiList);
  const Bytes registry = record(0, 0x83, 3, 0, wideList);
  const Bytes commandLine = record(0, 0x81, 4, 0, utf16("--hidden --tray"));
  const Bytes again = record(0, 0x80, 4, 0, {});
  const Bytes section = record(1, 0x00, 0, 0, wideList);
  const Bytes ansiSection = record(1, 0x04, 0, 0, ansiList);
  const Bytes rightClick = record(2, 0x00, 5, 0xFFFFFFFA, {});
  const Bytes unknown = record(0, 0x01, 3, 0, utf16("x"));
  seed(t, "link", link);
  seed(t, "text-task", textTask);
  seed(t, "file", file);
  seed(t, "registry", registry);
  seed(t, "command-line", commandLine + again);
  seed(t, "sections", section + ansiSection);
  seed(t, "mixed", link + rightClick + unknown + textTask + commandLine + again);
}

void endpointSeeds() {
  const std::string t = "endpoint_request_fuzzer";
  const Bytes copyData = request(copyDataMessage, 2, 0, true, utf16("magnet:?xt=1"));
  const Bytes rightClick = request(0x8C88, 5, 5, false, {});
  const Bytes noChunks{0};
  seed(t, "copy-data", noChunks + copyData);
  seed(t, "two-requests", noChunks + rightClick + copyData);
  seed(t, "split", Bytes{3, 5, 0, 0, 0, 7, 0} + copyData + rightClick);
  seed(t, "empty-data", noChunks + request(copyDataMessage, 8, 0, true, {}));
  seed(t, "bad-flags", noChunks + word(copyDataMessage) + word(2) + word(0) + word(0) + word(2) + word(0));
  seed(t, "data-on-other-message", noChunks + request(0x8C88, 0, 0, true, {1, 2}));
  seed(t, "claims-too-much", noChunks + request(copyDataMessage, 2, 0, true, {1, 2, 3},
                                                velmora::platform::posix::maxRequestData + 1));
  seed(t, "claims-much", noChunks + request(copyDataMessage, 2, 0, true, {1, 2, 3}, 0x03FFFFFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora_make_seeds FOLDER\n");
    return 2;
  }
  root = argv[1];
  base64Seeds();
  textTaskSeeds();
  percentSeeds();
  taskListSeeds("task_list_w_fuzzer", TaskListVariant::utf16);
  taskListSeeds("task_list_a_fuzzer", TaskListVariant::ansi);
  dispatchSeeds();
  endpointSeeds();
  return failed ? 1 : 0;
}
