#include "intake/link.h"

#include <string_view>
#include <utility>

#include "platform/text.h"
#include "tasks/task_record.h"
#include "tasks/text_conversions.h"

namespace velmora {

namespace {

struct SchemeLabel {
  std::u16string_view prefix;
  std::u16string_view label;
};

// Tested in this order; the first match decides.
constexpr SchemeLabel schemeLabels[] = {
    {u"ed2k://", u"Ed2k"},
    {u"velmora://", u"Velmora"},
    {u"magnet:?", u"Magnet"},
};

constexpr std::u16string_view otherLabel = u"otherup";
constexpr std::u16string_view linkSender = u"ShellOpen";

std::u16string_view labelFor(std::u16string_view link) {
  for (const SchemeLabel& scheme : schemeLabels) {
    if (platform::startsWithIgnoringCase(link, scheme.prefix)) return scheme.label;
  }
  return otherLabel;
}

}  // namespace

HandOffTasks linkHandOff(std::u16string link) {
  HandOffTasks tasks;
  // A link of nothing but line ends has no url.
  if (withoutLineEnds(cutAtNul(link)).empty()) return tasks;

  // The label goes by the link as the sender wrote it, before any repair.
  const std::u16string_view label = labelFor(link);
  std::u16string url = std::move(link);
  repairMisdecodedUtf8(url);

  tasks.push_back(makeLinkRecord(url, label, linkSender));
  return tasks;
}

}  // namespace velmora
