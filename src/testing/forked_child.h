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

// A forked child that runs `body` beside the test and ends with the status it returns.
class ForkedChild {
public:
    explicit ForkedChild(const std::function<int()>& body);
    // Waits for the child when nobody did.
    ~ForkedChild() { wait(); }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    ForkedChild(ForkedChild&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    // Whether the child was started.
    bool valid() const { return pid_ > 0; }
    // Waits for the child to end: its exit status, or -1 when it did not exit (or was waited
    // for already).
    int wait();

private:
    int pid_ = -1;
};

// Runs `body` in a forked child, as `account` (user and group of that id, no other groups)
// when one is given and differs from this process's; the child's exit status, which is what
// `body` returned (kCouldNotBecomeAccount when the account could not be taken), or -1 when it
// did not exit.
int runForked(const std::function<int()>& body, std::optional<uint32_t> account = std::nullopt);

// Runs `body` in a forked child and gives the text it returned.
std::string textFromForked(const std::function<std::string()>& body);

}  // namespace aircaster::testing
