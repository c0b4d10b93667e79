/*
 * Checks the package format on packages built in memory, and in one test through a file on disk.
 * packageOf builds them with makePackageTrailer, trailerOf parses them, and extractFrom feeds them
 * to extractPackage through a reader that counts the bytes it gives out. Collector records what it
 * is handed, so a test can compare contents, order and progress. One test spells out the trailer
 * byte by byte, since a round trip alone would not notice a mistake shared by writing and reading.
 */
#include "install/package_format.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A package of these files, built as the package builder builds one.
Bytes packageOf(const std::vector<Bytes>& files) {
    Bytes out;
    std::vector<uint32_t> sizes;
    for (const auto& f : files) {
        out.insert(out.end(), f.begin(), f.end());
        sizes.push_back(static_cast<uint32_t>(f.size()));
    }
    // The sum is taken before the trailer is appended, so it covers the files' bytes alone.
    const Bytes trailer = makePackageTrailer(sizes, addToChecksum(0, out));
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// Keeps what the extraction hands over, and can stop at a chosen call.
struct Collector : PackageReceiver {
    std::vector<std::pair<size_t, Bytes>> files;
    std::vector<uint64_t> done;
    uint64_t total = 0;
    int stopAtWrite = -1;
    int writes = 0;
    bool beginFile(size_t index) override {
        files.push_back({index, {}});
        return true;
    }
    bool write(std::span<const uint8_t> bytes) override {
        // Calls are counted from 0, so the default of -1 matches none. The refused block is not
        // kept.
        if (writes++ == stopAtWrite) return false;
        files.back().second.insert(files.back().second.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool endFile(size_t) override { return true; }
    bool progress(uint64_t d, uint64_t t) override {
        done.push_back(d);
        total = t;
        return true;
    }
};

ExtractResult extractFrom(const Bytes& package, const PackageTrailer& trailer, Collector& c,
                          size_t* consumed = nullptr) {
    size_t at = 0;
    auto result = extractPackage(
        [&](std::span<uint8_t> buf) {
            // At the end of the package n is 0, which extractPackage takes as an early end if it
            // still expects bytes.
            const size_t n = std::min(buf.size(), package.size() - at);
            std::copy_n(package.begin() + static_cast<long>(at), n, buf.begin());
            at += n;
            return static_cast<long>(n);
        },
        trailer, c);
    if (consumed) *consumed = at;
    return result;
}

std::optional<PackageTrailer> trailerOf(const Bytes& package, size_t entries) {
    // The whole package serves as the tail, since the parser looks only at its last bytes.
    return parsePackageTrailer(package, package.size(), entries);
}

TEST(PackageFormat, TheListStartsWithTheProgramAndNamesEveryFileOnce) {
    EXPECT_EQ(kPackageFiles[kProgramEntry].name, "aircaster");
    EXPECT_EQ(kPackageFiles[kDesktopModuleFile].name, "aircaster-desktop.so");
    for (size_t i = 0; i < kPackageFiles.size(); ++i) {
        const auto name = kPackageFiles[i].name;
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name.front(), '/') << name;
        EXPECT_EQ(name.find(".."), std::string_view::npos) << name;
        // Every subfolder a name uses is one the installer makes first.
        const size_t slash = name.find('/');
        if (slash != std::string_view::npos) {
            EXPECT_NE(std::find(kPackageSubfolders.begin(), kPackageSubfolders.end(),
                                name.substr(0, slash)),
                      kPackageSubfolders.end())
                << name;
        }
        for (size_t j = i + 1; j < kPackageFiles.size(); ++j)
            EXPECT_NE(name, kPackageFiles[j].name);
    }
}

TEST(PackageFormat, TheTrailerIsTheSizesTheByteSumAndTheMarker) {
    const Bytes package = packageOf({bytesOf("\x7f"
                                             "ELFprog"),
                                     bytesOf("css"), bytesOf("")});
    // 8 + 3 + 0 bytes of files, then (3 + 2) x 4 bytes of trailer.
    ASSERT_EQ(package.size(), 11u + 20u);
    const Bytes tail(package.end() - 20, package.end());
    // The expected sum is worked out from the 11 file bytes, apart from the value that packageOf
    // stored.
    const uint32_t sum = addToChecksum(0, std::span(package).first(11));
    const Bytes expected = {8,
                            0,
                            0,
                            0,
                            3,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(sum),
                            static_cast<uint8_t>(sum >> 8),
                            static_cast<uint8_t>(sum >> 16),
                            static_cast<uint8_t>(sum >> 24),
                            0xF0,
                            0xF0,
                            0x0F,
                            0x0F};
    EXPECT_EQ(tail, expected);
    const auto t = trailerOf(package, 3);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sizes, (std::vector<uint32_t>{8, 3, 0}));
    EXPECT_EQ(t->checksum, sum);
    EXPECT_EQ(t->offset, 11u);
    EXPECT_EQ(t->start(1), 8u);

    // The byte sum wraps around 32 bits and takes each byte as 0..255.
    EXPECT_EQ(addToChecksum(0xFFFFFFFFu, Bytes{0x01}), 0u);
    // 255 + 128 is 383, or 0x17F; bytes taken as signed would have lowered the sum instead.
    EXPECT_EQ(addToChecksum(0, Bytes{0xFF, 0x80}), 0x17Fu);
}

TEST(PackageFormat, TrailersThatDoNotDescribeTheFileAreRefused) {
    const Bytes good = packageOf({bytesOf("program"), bytesOf("help"), bytesOf("x")});
    // Overwrites just the last 20 bytes, so the file bytes and the length stay as they were. The
    // checksum of 0 does not matter, since parsing stores it without judging it.
    auto withSizes = [&](uint32_t a, uint32_t b, uint32_t c) {
        Bytes p = good;
        const Bytes t = makePackageTrailer(std::vector<uint32_t>{a, b, c}, 0);
        std::copy(t.begin(), t.end(), p.end() - static_cast<long>(t.size()));
        return p;
    };
    Bytes wrongMarker = good;
    // The package's last byte is the marker's highest one, so this spoils the marker and leaves
    // the sizes right.
    wrongMarker.back() ^= 0x01;
    struct Case {
        const char* what;
        Bytes package;
        size_t entries;
    };
    // The files hold 7 + 4 + 1 = 12 bytes and the package 32. Cutting 24 leaves 8, less than the
    // 20 a trailer needs. Sizes that come to 16 or 11 miss the offset of 12 on either side. Read
    // with 4 entries, the marker still matches because it is counted from the end, but the offset
    // becomes 8 and file bytes are taken for the first size.
    const Case cases[] = {
        {"the trailer cut off", Bytes(good.begin(), good.end() - 24), 3},
        {"shorter than a trailer", Bytes(good.end() - 8, good.end()), 3},
        {"another marker", wrongMarker, 3},
        {"sizes past the trailer", withSizes(7, 4, 5), 3},
        {"sizes short of the trailer", withSizes(7, 4, 0), 3},
        // 7 + (2^32 - 1) + 6 comes to the files' 12 bytes only when the sum wraps.
        {"sizes that wrap around", withSizes(7, 0xFFFFFFFFu, 6), 3},
        {"a list of another length", good, 4},
    };
    for (const auto& c : cases) EXPECT_FALSE(trailerOf(c.package, c.entries)) << c.what;
    // The untouched package must pass, or the refusals above would prove nothing.
    EXPECT_TRUE(trailerOf(good, 3));
}

TEST(PackageFormat, ExtractionHandsOverEachFileInOrderAndChecksTheSum) {
    Bytes big(10000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    const Bytes package = packageOf({big, bytesOf(""), bytesOf("index"), bytesOf("css")});
    const auto trailer = trailerOf(package, 4);
    ASSERT_TRUE(trailer);

    Collector c;
    size_t consumed = 0;
    EXPECT_EQ(extractFrom(package, *trailer, c, &consumed), ExtractResult::Done);
    // The empty entry makes no file; nothing past the files is read.
    ASSERT_EQ(c.files.size(), 3u);
    EXPECT_EQ(c.files[0], (std::pair<size_t, Bytes>{0, big}));
    // The index is the place in the package's list, so it goes from 0 to 2 past the empty entry.
    EXPECT_EQ(c.files[1], (std::pair<size_t, Bytes>{2, bytesOf("index")}));
    EXPECT_EQ(c.files[2], (std::pair<size_t, Bytes>{3, bytesOf("css")}));
    EXPECT_EQ(consumed, trailer->offset);
    // Blocks of at most 4096 bytes, progress rising to the total.
    EXPECT_EQ(c.done.front(), 4096u);
    EXPECT_TRUE(std::is_sorted(c.done.begin(), c.done.end()));
    EXPECT_EQ(c.done.back(), c.total);
    EXPECT_EQ(c.total, 10008u);

    struct Damage {
        const char* what;
        size_t at;
        size_t swapWith;  // 0: flip a bit
        ExtractResult result;
    };
    // Byte 10006 lies in the last file, which fills 10005 to 10007. Flipping bit 0x10 moves the
    // sum by 16, while swapping bytes 1 and 2, which hold 7 and 14, leaves it as it was.
    const Damage damages[] = {
        {"one bit of the last file flipped", 10006, 0, ExtractResult::Corrupt},
        {"one bit of the program flipped", 100, 0, ExtractResult::Corrupt},
        // The sum does not depend on the order of the bytes.
        {"two bytes swapped", 1, 2, ExtractResult::Done},
    };
    for (const auto& d : damages) {
        Bytes p = package;
        if (d.swapWith) {
            std::swap(p[d.at], p[d.swapWith]);
        } else {
            p[d.at] ^= 0x10;
        }
        Collector each;
        EXPECT_EQ(extractFrom(p, *trailer, each), d.result) << d.what;
        // Every file was handed over before the sum was judged.
        EXPECT_EQ(each.files.size(), 3u) << d.what;
    }

    // A package that ends before its sizes say is corrupt; a receiver that says stop stops it.
    Collector early;
    // The trailer is still that of the full package. The first block arrives whole, the second
    // gets 904 bytes and then a read of 0, so the result comes from the missing bytes and not from
    // the sum.
    EXPECT_EQ(extractFrom(Bytes(package.begin(), package.begin() + 5000), *trailer, early),
              ExtractResult::Corrupt);
    Collector stopping;
    // The second block, still part of the first file, is refused, so just one file has begun when
    // the extraction stops.
    stopping.stopAtWrite = 1;
    EXPECT_EQ(extractFrom(package, *trailer, stopping), ExtractResult::Stopped);
    EXPECT_EQ(stopping.files.size(), 1u);
}

TEST(PackageFormat, TheTrailerIsReadFromTheFile) {
    testing::TempFolder folder;
    const Bytes package = packageOf(std::vector<Bytes>(kPackageFiles.size(), bytesOf("x")));
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is read.
    std::ofstream(folder / "aircaster-1.01-setup", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));
    // Called without a count, readPackageTrailer expects as many entries as kPackageFiles has,
    // which is why the package was built with that many one-byte files.
    const auto t = readPackageTrailer(folder / "aircaster-1.01-setup");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sizes, std::vector<uint32_t>(kPackageFiles.size(), 1));
    EXPECT_EQ(readRoleMarker(folder / "aircaster-1.01-setup"), kInstallerMagic);
    Collector c;
    EXPECT_EQ(extractPackage(folder / "aircaster-1.01-setup", *t, c), ExtractResult::Done);
    EXPECT_EQ(c.files.size(), kPackageFiles.size());
    EXPECT_FALSE(readPackageTrailer(folder / "missing"));
}

}  // namespace
}  // namespace aircaster
