#include "intake/link.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>

namespace velmora {
namespace {

struct LinkCase {
  const char* name;
  std::u16string link;
  std::u16string url;
  std::u16string statClick;
};

TEST(Link, LabelsTheSchemeAndKeepsTheLinkAsTheUrl) {
  const LinkCase cases[] = {
      {"ed2k", u"ed2k://|file|a.bin|1|", u"ed2k://|file|a.bin|1|", u"Ed2k"},
      {"ed2k in capitals, url keeps its case", u"ED2K://|File|", u"ED2K://|File|", u"Ed2k"},
      {"velmora", u"velmora://task", u"velmora://task", u"Velmora"},
      {"velmora mixed case", u"VelMora://x", u"VelMora://x", u"Velmora"},
      {"velmora without slashes", u"velmora:task", u"velmora:task", u"otherup"},
      {"magnet", u"magnet:?xt=urn:btih:abc", u"magnet:?xt=urn:btih:abc", u"Magnet"},
      {"magnet without ?", u"magnet:xt", u"magnet:xt", u"otherup"},
      {"prefix exactly", u"magnet:?", u"magnet:?", u"Magnet"},
      {"prefix one short", u"ed2k:/", u"ed2k:/", u"otherup"},
      {"ftp", u"ftp://host/a", u"ftp://host/a", u"otherup"},
      {"single letter", u"a", u"a", u"otherup"},
      {"a path with spaces", u"C:\\my files\\a.txt", u"C:\\my files\\a.txt", u"otherup"},
      {"trailing line ends go", u"http://h/a\r\n\r\n", u"http://h/a", u"otherup"},
      {"mis-decoded UTF-8 is repaired", u"http://h/caf\u00C3\u00A9", u"http://h/caf\u00E9",
       u"otherup"},
      {"repaired label still from the link", u"magnet:?dn=\u00C3\u00A9", u"magnet:?dn=\u00E9",
       u"Magnet"},
      {"text beyond U+00FF is left alone", u"http://h/\u00C3\u00A9\u4E2D",
       u"http://h/\u00C3\u00A9\u4E2D", u"otherup"},
  };
  for (const LinkCase& c : cases) {
    const HandOffTasks tasks = linkHandOff(c.link);
    ASSERT_EQ(tasks.size(), 1u) << c.name;
    const TaskRecord& task = tasks.front();
    EXPECT_EQ(task.url, c.url) << c.name;
    EXPECT_EQ(task.statClick, c.statClick) << c.name;
    EXPECT_EQ(task.browser, u"ShellOpen") << c.name;
    EXPECT_TRUE(task.cookie.empty() && task.referer.empty() && task.fileName.empty()) << c.name;
    EXPECT_EQ(task.specialType, 0) << c.name;
    EXPECT_EQ(task.socket, nullptr) << c.name;
    EXPECT_EQ(task.recvData, nullptr) << c.name;
  }
}

TEST(Link, AnEmptyLinkGivesNoTask) {
  for (const char16_t* link : {u"", u"\r\n", u"\n\r\n", u"\r"}) {
    EXPECT_TRUE(linkHandOff(link).empty()) << "a link of " << std::u16string_view(link).size()
                                           << " line-end units";
  }
  EXPECT_EQ(taskAt(linkHandOff(u"ed2\u212A://x"), 0).statClick, u"Ed2k");
}

}  // namespace
}  // namespace velmora
