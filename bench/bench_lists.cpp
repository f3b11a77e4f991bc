#include "bench_lists.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/task_list_writer.h"

namespace velmora::bench {

namespace {

std::string padded(std::string text, std::size_t size, char filler) {
  text.resize(size, filler);
  return text;
}

// Writing a list the bench made itself cannot be refused; if it is, the bench is wrong.
void check(bool written, const TaskListWriter& writer) {
  if (written) return;
  std::fprintf(stderr, "velmora bench: cannot write the list: %s\n", writer.error().c_str());
  std::exit(1);
}

}  // namespace

RealisticTask realisticTask(std::size_t i, TaskShape shape) {
  char number[24];
  std::snprintf(number, sizeof number, "%06zu", i);
  RealisticTask task;
  task.url = padded("https://downloads.mirror-example.net/pub/releases/2024/package-" +
                        std::string(number) + "-x86_64-setup.exe?token=",
                    100, 'q');
  task.cookie = shape == TaskShape::compact
                    ? "sid=" + std::string(number) + "a81f3c9d"
                    : padded("sid=" + std::string(number) + "a81f3c9d2e7b4056; uid=" + number +
                                 "; lang=en-GB; theme=dark; consent=1; region=eu-west; prefs=",
                             200, 'z');
  task.referer = "https://www.example-portal.org/downloads/category/software/item-" +
                 std::string(number) + ".html";
  task.fileName = "package-" + std::string(number) + "-x86_64-setup.exe";
  task.browser = "chrome.exe";
  task.statClick = "wfp";
  return task;
}

std::vector<std::uint8_t> realisticList(TaskListVariant variant, std::size_t count,
                                        TaskShape shape) {
  TaskListWriter writer(variant);
  for (std::size_t i = 0; i < count; ++i) {
    const RealisticTask task = realisticTask(i, shape);
    check(writer.beginTask(), writer);
    check(writer.text(taskListKey::url, task.url), writer);
    check(writer.text(taskListKey::cookie, task.cookie), writer);
    check(writer.text(taskListKey::referUrl, task.referer), writer);
    check(writer.text(taskListKey::fileName, task.fileName), writer);
    check(writer.text(taskListKey::browser, task.browser), writer);
    check(writer.text(taskListKey::statClick, task.statClick), writer);
  }
  return writer.bytes();
}

std::string realisticJson(std::size_t count, TaskShape shape) {
  // Every text is ASCII without a quote or a backslash: nothing to escape.
  std::string json = "[";
  for (std::size_t i = 0; i < count; ++i) {
    const RealisticTask task = realisticTask(i, shape);
    if (i != 0) json += ',';
    json += "{\"url\":\"" + task.url + "\",\"cookie\":\"" + task.cookie + "\",\"referer\":\"" +
            task.referer + "\",\"fileName\":\"" + task.fileName + "\",\"browser\":\"" +
            task.browser + "\",\"statClick\":\"" + task.statClick + "\"}";
  }
  return json + "]";
}

std::vector<std::uint8_t> carriedOverList(TaskListVariant variant, std::size_t count) {
  TaskListWriter writer(variant);
  char number[24];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%06zu", i);
    check(writer.beginTask(), writer);
    check(writer.text(taskListKey::url,
                      padded("https://downloads.mirror-example.net/pub/releases/2024/package-" +
                                 std::string(number) + "-x86_64-setup.exe?token=",
                             100, 'q')),
          writer);
    check(writer.text(taskListKey::fileName,
                      "package-" + std::string(number) + "-x86_64-setup.exe"),
          writer);
    if (i > 0) continue;
    check(writer.text(taskListKey::cookie,
                      padded("sid=a81f3c9d2e7b4056; lang=en-GB; theme=dark; consent=1; prefs=",
                             200, 'z')),
          writer);
    check(writer.text(taskListKey::referUrl,
                      "https://www.example-portal.org/downloads/category/software/page.html"),
          writer);
    check(writer.text(taskListKey::browser, "chrome.exe"), writer);
    check(writer.text(taskListKey::statClick, "wfp"), writer);
  }
  return writer.bytes();
}

std::vector<std::uint8_t> receivedDataList(TaskListVariant variant, std::size_t size) {
  TaskListWriter writer(variant);
  std::vector<std::uint8_t> received(size);
  // Bytes that are not all alike, as a page of a response would be.
  std::uint32_t state = 2463534242u;
  for (std::uint8_t& byte : received) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  check(writer.beginTask(), writer);
  check(writer.text(taskListKey::url, "https://downloads.mirror-example.net/pub/large.iso"),
        writer);
  check(writer.receivedData(received), writer);
  return writer.bytes();
}

}  // namespace velmora::bench
