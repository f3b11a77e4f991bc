#include "protocol/task_list_format.h"

namespace velmora {

std::u16string sharedTaskDataName(std::u16string_view prefix, std::uint32_t number) {
  static constexpr char16_t hexDigits[] = u"0123456789abcdef";
  std::u16string name;
  name.reserve(prefix.size() + sharedTaskDataInfix.size() + 8);
  name.append(prefix);
  name.append(sharedTaskDataInfix);
  for (int shift = 28; shift >= 0; shift -= 4) name.push_back(hexDigits[(number >> shift) & 0xF]);
  return name;
}

bool isSharedTaskDataName(std::u16string_view name) {
  for (const std::u16string_view prefix : {sharedTaskDataPrefixUtf16, sharedTaskDataPrefixAnsi}) {
    const std::size_t head = prefix.size() + sharedTaskDataInfix.size();
    if (name.size() != head + 8 || !name.starts_with(prefix) ||
        name.substr(prefix.size(), sharedTaskDataInfix.size()) != sharedTaskDataInfix) {
      continue;
    }
    bool hex = true;
    for (const char16_t unit : name.substr(head)) {
      hex = hex && ((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f'));
    }
    if (hex) return true;
  }
  return false;
}

}  // namespace velmora
