#pragma once
// A file-mode mask that a test sets for its lifetime, so that what it checks does not depend on
// the mask the test was started with.
namespace aircaster::testing {

// Sets the process's file-mode mask to `mask` (022, say) and puts the one before back at the
// end of its scope. The mask is the whole process's: only for a test that starts no threads
// which make files meanwhile.
class ScopedFileModeMask {
public:
    explicit ScopedFileModeMask(unsigned mask);
    ~ScopedFileModeMask();
    ScopedFileModeMask(const ScopedFileModeMask&) = delete;
    ScopedFileModeMask& operator=(const ScopedFileModeMask&) = delete;

private:
    unsigned previous_;
};

}  // namespace aircaster::testing
