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

std::vector<std::uint8_t> realisticList(TaskListVariant variant, std::size_t count) {
  TaskListWriter writer(variant);
  char number[24];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%06zu", i);
    const std::string url = padded(
        "https://downloads.mirror-example.net/pub/releases/2024/package-" + std::string(number) +
            "-x86_64-setup.exe?token=",
        100, 'q');
    const std::string cookie =
        padded("sid=" + std::string(number) + "a81f3c9d2e7b4056; uid=" + number +
                   "; lang=en-GB; theme=dark; consent=1; region=eu-west; prefs=",
               200, 'z');
    const std::string referer =
        "https://www.example-portal.org/downloads/category/software/item-" +
        std::string(number) + ".html";
    const std::string fileName = "package-" + std::string(number) + "-x86_64-setup.exe";
    check(writer.beginTask(), writer);
    check(writer.text(taskListKey::url, url), writer);
    check(writer.text(taskListKey::cookie, cookie), writer);
    check(writer.text(taskListKey::referUrl, referer), writer);
    check(writer.text(taskListKey::fileName, fileName), writer);
    check(writer.text(taskListKey::browser, "chrome.exe"), writer);
    check(writer.text(taskListKey::statClick, "wfp"), writer);
  }
  return writer.bytes();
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
