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

}  // namespace velmora
