// What the platform layer built into this binary is, for the few tests whose expected
// answers belong to one platform only (the stand-in's own tables, say).
#pragma once

namespace velmora::platform {

#ifdef _WIN32
inline constexpr bool isStandIn = false;
#else
inline constexpr bool isStandIn = true;
#endif

}  // namespace velmora::platform
