// The snapshot of every process gives each one's parent id and program file name.
#include "platform/process_tree.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string_view>
#include <unordered_map>

#include "platform/text.h"

namespace velmora::platform {

namespace {

// The name stays wide: only the few ancestors walked are converted, not every process.
struct ProcessEntry {
  DWORD parent = 0;
  std::wstring name;
};

}  // namespace

std::filesystem::path executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> ancestorProgramNames(std::size_t most) {
  std::vector<std::string> names;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  std::unordered_map<DWORD, ProcessEntry> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    processes[entry.th32ProcessID] = {entry.th32ParentProcessID, entry.szExeFile};
  }
  CloseHandle(snapshot);

  DWORD pid = GetCurrentProcessId();
  while (names.size() < most) {
    const auto self = processes.find(pid);
    if (self == processes.end()) break;
    const auto parent = processes.find(self->second.parent);
    // A parent that has ended is not in the snapshot, which ends the walk.
    if (parent == processes.end() || parent->first == pid || parent->second.name.empty()) break;
    const std::wstring& name = parent->second.name;
    names.push_back(utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size())));
    pid = parent->first;
  }
  return names;
}

}  // namespace velmora::platform
