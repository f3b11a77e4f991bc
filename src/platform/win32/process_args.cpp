// The arguments as the system holds them, in UTF-16, converted to UTF-8: the C runtime's
// argv is in the ANSI code page and loses every character outside it.
#include "platform/process_args.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string_view>

#include "platform/text.h"

namespace velmora::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto* units = reinterpret_cast<const char16_t*>(wide[i]);
    arguments.push_back(utf16ToUtf8(std::u16string_view(units, std::wcslen(wide[i]))));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace velmora::platform
