// The messages the background window understands, besides platform::copyDataMessage.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr std::uint32_t wmCreate = 0x0001;
inline constexpr std::uint32_t sharedTaskDataMessage = 0x2418;
inline constexpr std::uint32_t rightClickMessage = 0x8C88;

// sharedTaskDataMessage carries this in wParam; any other value is ignored.
inline constexpr std::uint32_t sharedTaskDataTag = 6;

// The kind of a WM_COPYDATA message, carried in wParam.
enum class CopyDataKind : std::uint32_t {
  link = 1,
  textTask = 2,
  taskListFile = 4,
  taskListRegistry = 5,
  commandLine = 8,
};

}  // namespace velmora
