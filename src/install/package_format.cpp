/*
 * Builds, checks and unpacks packages by their trailer. readPackageTrailer fetches just the last
 * bytes of a file and leaves the judging to parsePackageTrailer, which accepts only sizes that
 * fill the space before the trailer. extractPackage takes such a trailer, streams the bytes from
 * the start in small blocks and drives the receiver through begin, write, progress and end for
 * each non-empty entry. The checksum can be judged only after the last byte, so on a mismatch the
 * receiver has already been given the files.
 */
#include "install/package_format.h"

#include <algorithm>
#include <cstdio>

#include "platform/shared_file.h"

namespace aircaster {

namespace {

constexpr size_t kBlockBytes = 4096;

uint32_t littleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint64_t PackageTrailer::total() const {
    uint64_t sum = 0;
    for (uint32_t s : sizes) sum += s;
    return sum;
}

uint64_t PackageTrailer::start(size_t entry) const {
    uint64_t at = 0;
    // With sizes 8, 3 and 0, entry 2 starts at 11; an index past the list gives the total.
    for (size_t k = 0; k < entry && k < sizes.size(); ++k) at += sizes[k];
    return at;
}

uint32_t addToChecksum(uint32_t sum, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) sum += b;
    return sum;
}

std::vector<uint8_t> makePackageTrailer(std::span<const uint32_t> sizes, uint32_t checksum) {
    std::vector<uint8_t> out;
    out.reserve(packageTrailerSize(sizes.size()));
    auto put = [&out](uint32_t v) {
        // Shifts of 0, 8, 16 and 24 put the low byte first whatever the machine's own byte order:
        // 0x17F becomes 7F 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    };
    for (uint32_t s : sizes) put(s);
    put(checksum);
    put(kInstallerMagic);
    return out;
}

std::optional<PackageTrailer> parsePackageTrailer(std::span<const uint8_t> tail, uint64_t fileSize,
                                                  size_t entries) {
    const uint64_t length = packageTrailerSize(entries);
    if (fileSize < length || tail.size() < length) return std::nullopt;
    // The trailer is counted back from the end of the tail, so a longer tail, even the whole
    // package, works too. With 3 entries and a 31-byte file the length is 20 and the offset 11,
    // which the sizes must add up to.
    const uint8_t* p = tail.data() + (tail.size() - length);
    PackageTrailer t;
    t.offset = fileSize - length;
    t.sizes.reserve(entries);
    for (size_t k = 0; k < entries; ++k) t.sizes.push_back(littleEndian32(p + 4 * k));
    t.checksum = littleEndian32(p + 4 * entries);
    t.marker = littleEndian32(p + 4 * entries + 4);
    if (t.marker != kInstallerMagic || t.total() != t.offset) return std::nullopt;
    return t;
}

std::optional<PackageTrailer> readPackageTrailer(const std::string& packagePath, size_t entries) {
    SharedFile file =
        SharedFile::open(packagePath, kAccessRead, kShareRead, FileCreation::OpenExisting);
    if (!file.valid()) return std::nullopt;
    const int64_t size = file.size();
    const uint64_t length = packageTrailerSize(entries);
    if (size < 0 || static_cast<uint64_t>(size) < length) return std::nullopt;
    std::vector<uint8_t> tail(length);
    if (file.seek(size - static_cast<int64_t>(length), SeekFrom::Start) < 0) return std::nullopt;
    size_t got = 0;
    while (got < tail.size()) {
        // A read may return less than asked, so it is repeated until the tail is full; an end or
        // an error before that gives no trailer.
        long n = file.read(std::span(tail).subspan(got));
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return parsePackageTrailer(tail, static_cast<uint64_t>(size), entries);
}

ExtractResult extractPackage(const std::function<long(std::span<uint8_t>)>& read,
                             const PackageTrailer& trailer, PackageReceiver& receiver) {
    const uint64_t total = trailer.total();
    uint64_t done = 0;
    uint32_t running = trailer.checksum;
    std::array<uint8_t, kBlockBytes> block;
    for (size_t k = 0; k < trailer.sizes.size(); ++k) {
        uint64_t remaining = trailer.sizes[k];
        if (remaining == 0) continue;  // no empty file is made
        if (!receiver.beginFile(k)) return ExtractResult::Stopped;
        while (remaining > 0) {
            // A block does not cross into the next entry: an entry of 10000 bytes is handed over
            // as 4096, 4096 and 1808.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kBlockBytes));
            size_t got = 0;
            while (got < want) {
                long n = read(std::span(block).subspan(got, want - got));
                if (n <= 0) return ExtractResult::Corrupt;  // the package ended early
                got += static_cast<size_t>(n);
            }
            const std::span<const uint8_t> bytes(block.data(), got);
            // Unsigned subtraction wraps just as the addition did, so matching bytes bring the
            // value back to exactly 0 even when their sum passed 32 bits.
            running -= addToChecksum(0, bytes);
            if (!receiver.write(bytes)) return ExtractResult::Stopped;
            done += got;
            remaining -= got;
            if (!receiver.progress(done, total)) return ExtractResult::Stopped;
        }
        if (!receiver.endFile(k)) return ExtractResult::Stopped;
    }
    return running == 0 ? ExtractResult::Done : ExtractResult::Corrupt;
}

ExtractResult extractPackage(const std::string& packagePath, const PackageTrailer& trailer,
                             PackageReceiver& receiver) {
    SharedFile file =
        SharedFile::open(packagePath, kAccessRead, kShareRead, FileCreation::OpenExisting);
    if (!file.valid()) return ExtractResult::Corrupt;
    return extractPackage([&file](std::span<uint8_t> buf) { return file.read(buf); }, trailer,
                          receiver);
}

}  // namespace aircaster
