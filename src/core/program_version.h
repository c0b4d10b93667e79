#pragma once
// The program's version, as it names itself.
#include <string_view>

namespace aircaster {

inline constexpr std::string_view kProgramVersionText = "Aircaster v 1.01";
// The same version times 100, as the update check compares versions.
inline constexpr int kProgramVersionTimes100 = 101;

}  // namespace aircaster
