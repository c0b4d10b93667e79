#pragma once
// What a piece of a test writes to standard error.
#include <functional>
#include <string>

namespace aircaster::testing {

// What `action` writes to standard error (at most 64 KB, which a pipe holds).
std::string captureStandardError(const std::function<void()>& action);

}  // namespace aircaster::testing
