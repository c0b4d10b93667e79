#pragma once
// A descriptor limit that a test sets for its scope, so it can show what happens when the
// process runs out of descriptors.
namespace aircaster::testing {

// The descriptor limit that leaves exactly `room` descriptors free: new descriptors take the
// lowest free numbers, and the limit is on the number.
int limitLeavingRoom(int room);

// Sets the soft descriptor limit for the test's scope and puts the old one back.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(int soft);
    ~ScopedDescriptorLimit() { restore(); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
    void restore();

private:
    unsigned long long savedSoft_ = 0, savedHard_ = 0;
    bool saved_ = false;
};

}  // namespace aircaster::testing
