#include "platform/process_tree.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velmora::platform {

namespace {

std::string procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent's id from /proc/PID/stat; its second field, the name in parentheses, may hold
// spaces and parentheses itself, so the fields are counted from the last ")".
pid_t parentOf(pid_t pid) {
  const std::string stat = procFile(pid, "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  // ") S PPID ..."
  const std::size_t at = stat.find(' ', close + 2);
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(stat.c_str() + at + 1, nullptr, 10));
}

// The program's file name; /proc/PID/comm (cut at 15 bytes) when its executable is not
// readable to us.
std::string programName(pid_t pid) {
  std::error_code code;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", code);
  if (!code) {
    std::string name = exe.filename().string();
    // A program replaced on disk while it runs (a browser's update) is shown so.
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted)) {
      name.resize(name.size() - deleted.size());
    }
    return name;
  }
  std::string comm = procFile(pid, "comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace

std::filesystem::path executablePath() {
  std::error_code code;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", code);
  return code ? std::filesystem::path() : path;
}

std::vector<std::string> ancestorProgramNames(std::size_t most) {
  std::vector<std::string> names;
  pid_t pid = getpid();
  while (names.size() < most) {
    pid = parentOf(pid);
    // The system's first process adopts those whose parent has gone: it started nothing.
    if (pid <= 1) break;
    std::string name = programName(pid);
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace velmora::platform
