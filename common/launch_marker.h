#pragma once

#include <string_view>

namespace common {

// The word that must stand as argument 1 before either program acts. The host knows it too.
inline constexpr std::string_view LaunchMarker = "Zq4LmX8vTe";

}  // namespace common
