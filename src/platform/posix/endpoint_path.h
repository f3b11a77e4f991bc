// Where the stand-in's window lives: a Unix-domain socket at <dir>/<class name>/<title>,
// in a folder that only this user may enter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform::posix {

// The folder of the endpoints: $XDG_RUNTIME_DIR when it is an absolute path to a folder of
// this user with mode 0700, otherwise /tmp/velmora-<uid> (made when `create` is set). A
// folder that is a symbolic link, another user's, or open to others is refused.
std::optional<std::string> endpointFolder(bool create);

// The socket's path, of any length; none when a folder is refused (`failure`, if given,
// then says which and why). With `create`, the class folder is made too.
std::optional<std::string> endpointPath(std::u16string_view className, std::u16string_view title,
                                        bool create, std::string* failure = nullptr);

// Whether a folder is a real folder (not a link), owned by this user, of mode 0700.
bool isPrivateFolder(const std::string& path);

}  // namespace velmora::platform::posix
