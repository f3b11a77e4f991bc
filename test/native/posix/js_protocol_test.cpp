// The end-to-end suite speaks the protocol from test/js/protocol.js: every value there must
// be the one the window and the senders use.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/posix/endpoint_request.h"
#include "platform/text.h"
#include "platform/window_host.h"
#include "protocol/messages.h"
#include "protocol/window_identity.h"

namespace velmora {
namespace {

std::string jsProtocol() {
  std::ifstream file(VELMORA_JS_PROTOCOL);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The value written after `name:` on its own line, as it stands in the file.
std::string valueOf(const std::string& source, const std::string& name) {
  const std::regex line("^\\s*" + name + ":\\s*(.+?),?\\s*$", std::regex::multiline);
  std::smatch match;
  if (!std::regex_search(source, match, line)) return "(missing)";
  return match[1].str();
}

std::string quoted(std::u16string_view text) { return "'" + platform::utf16ToUtf8(text) + "'"; }

// A number as the file may write it: 0x hex, decimal, or a product of decimals.
std::uint64_t numberOf(const std::string& written) {
  std::uint64_t product = 1;
  std::stringstream parts(written);
  std::string factor;
  while (std::getline(parts, factor, '*')) {
    product *= std::stoull(factor, nullptr, 0);
  }
  return product;
}

TEST(JsProtocol, TheSuiteSpeaksTheWindowsOwnIdentityNumbersAndKinds) {
  const std::string source = jsProtocol();
  ASSERT_FALSE(source.empty()) << "cannot read " << VELMORA_JS_PROTOCOL;
  EXPECT_EQ(valueOf(source, "className"), quoted(windowClassName));
  EXPECT_EQ(valueOf(source, "title"), quoted(windowTitle));
  const struct {
    const char* name;
    std::uint64_t value;
  } numbers[] = {
      {"wmCopyData", platform::copyDataMessage},
      {"sharedTaskDataMessage", sharedTaskDataMessage},
      {"sharedTaskDataTag", sharedTaskDataTag},
      {"rightClickMessage", rightClickMessage},
      {"link", static_cast<std::uint32_t>(CopyDataKind::link)},
      {"textTask", static_cast<std::uint32_t>(CopyDataKind::textTask)},
      {"taskListFile", static_cast<std::uint32_t>(CopyDataKind::taskListFile)},
      {"taskListRegistry", static_cast<std::uint32_t>(CopyDataKind::taskListRegistry)},
      {"commandLine", static_cast<std::uint32_t>(CopyDataKind::commandLine)},
      {"maxRequestData", platform::posix::maxRequestData},
      {"maxLinkUnits", maxLinkUnits},
      {"maxCommandLineUnits", maxCommandLineUnits},
  };
  for (const auto& number : numbers) {
    const std::string written = valueOf(source, number.name);
    ASSERT_NE(written, "(missing)") << number.name;
    EXPECT_EQ(numberOf(written), number.value) << number.name << ": " << written;
  }
}

}  // namespace
}  // namespace velmora
