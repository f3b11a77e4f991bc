#include "platform/process_args.h"

namespace velmora::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace velmora::platform
