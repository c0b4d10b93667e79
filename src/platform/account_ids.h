#pragma once
// User and group ids as the system numbers them, so that callers above platform need no
// system header for them.
#include <cstdint>

namespace aircaster {

using UserId = uint32_t;
using GroupId = uint32_t;

}  // namespace aircaster
