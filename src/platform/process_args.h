// The process's command-line arguments as UTF-8, whatever the platform hands a program.
#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace velmora::platform
