#include "platform/posix/endpoint_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/text.h"

namespace velmora::platform::posix {

bool isPrivateFolder(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

namespace {

bool makePrivateFolder(const std::string& path, bool create) {
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return isPrivateFolder(path);
}

// The folder of this user's endpoints when the session has no runtime folder.
std::string temporaryFolder() { return "/tmp/velmora-" + std::to_string(geteuid()); }

std::string refusedFolder(const std::string& path) {
  return "the folder " + path + " is refused: it must be a folder of this user, of mode 0700, " +
         "not a symbolic link";
}

}  // namespace

std::optional<std::string> endpointFolder(bool create) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    std::string folder(runtime);
    if (isPrivateFolder(folder)) return folder;
  }
  std::string folder = temporaryFolder();
  if (!makePrivateFolder(folder, create)) return std::nullopt;
  return folder;
}

std::optional<std::string> endpointPath(std::u16string_view className, std::u16string_view title,
                                        bool create, std::string* failure) {
  std::optional<std::string> folder = endpointFolder(create);
  if (!folder) {
    if (failure) *failure = refusedFolder(temporaryFolder());
    return std::nullopt;
  }
  const std::string classFolder = *folder + "/" + utf16ToUtf8(className);
  if (!makePrivateFolder(classFolder, create)) {
    if (failure) *failure = refusedFolder(classFolder);
    return std::nullopt;
  }
  return classFolder + "/" + utf16ToUtf8(title);
}

}  // namespace velmora::platform::posix
