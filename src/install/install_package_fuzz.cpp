// Feeds arbitrary bytes as an install package to the reading of its trailer and to the
// extraction, which must hand over exactly the bytes the sizes name and never read past them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "install/package_format.h"

namespace {

struct Counter : aircaster::PackageReceiver {
    const aircaster::PackageTrailer* trailer = nullptr;
    size_t current = 0;
    uint64_t inFile = 0;
    bool beginFile(size_t index) override {
        if (index >= trailer->sizes.size() || trailer->sizes[index] == 0) std::abort();
        current = index;
        inFile = 0;
        return true;
    }
    bool write(std::span<const uint8_t> bytes) override {
        inFile += bytes.size();
        if (bytes.size() > 4096 || inFile > trailer->sizes[current]) std::abort();
        return true;
    }
    bool endFile(size_t index) override {
        if (index != current || inFile != trailer->sizes[index]) std::abort();
        return true;
    }
    bool progress(uint64_t done, uint64_t total) override {
        if (done > total) std::abort();
        return true;
    }
};

void extract(const uint8_t* data, size_t size, size_t entries) {
    const auto trailer =
        aircaster::parsePackageTrailer(std::span<const uint8_t>(data, size), size, entries);
    if (!trailer) return;
    if (trailer->total() + aircaster::packageTrailerSize(entries) != size) std::abort();
    Counter counter;
    counter.trailer = &*trailer;
    size_t at = 0;
    aircaster::extractPackage(
        [&](std::span<uint8_t> buf) {
            const size_t n = std::min(buf.size(), size - at);
            std::copy_n(data + at, n, buf.data());
            at += n;
            return static_cast<long>(n);
        },
        *trailer, counter);
    if (at > trailer->offset) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program's own list, and short lists that small inputs can fill.
    extract(data, size, aircaster::kPackageFiles.size());
    for (size_t entries = 0; entries <= 3; ++entries) extract(data, size, entries);
    return 0;
}
