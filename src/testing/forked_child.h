#pragma once
// Running a piece of a test in a forked copy of this process: to see what a function does in a
// process set up otherwise (another environment, another account) without changing this one.
// The copy has only the forking thread, so the piece must not wait for another thread's lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace aircaster::testing {

// The exit status of a forked child that could not become the account it was to run as.
inline constexpr int kCouldNotBecomeAccount = 100;

// Runs `body` in a forked child, as `account` (user and group of that id, no other groups)
// when one is given and differs from this process's; the child's exit status, which is what
// `body` returned (kCouldNotBecomeAccount when the account could not be taken), or -1 when it
// did not exit.
int runForked(const std::function<int()>& body, std::optional<uint32_t> account = std::nullopt);

// Runs `body` in a forked child and gives the text it returned.
std::string textFromForked(const std::function<std::string()>& body);

}  // namespace aircaster::testing
