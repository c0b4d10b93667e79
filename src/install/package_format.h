#pragma once
// The self-installing package: the program's own image, followed by the other files an
// installation needs, back to back with no gaps or headers, followed by a trailer: each file's
// size, a byte-sum checksum over all the files, and the install package's role marker, every
// value an unsigned 32-bit little-endian number. With n files the trailer is (n + 2) x 4 bytes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/entry_point.h"

namespace aircaster {

// Where an entry's file goes: the installation folder (names may hold its subfolders), the
// shared data folder, or a subfolder of the shared data folder.
enum class PackageTarget { InstallationFolder, SharedData, SharedSubfolder };

struct PackageFile {
    std::string_view name;  // relative to the target folder
    PackageTarget target = PackageTarget::InstallationFolder;
    std::string_view subfolder = {};  // for SharedSubfolder
};

// The files of a package, in the order of their bytes in the package and of their sizes in the
// trailer. The program comes first: the package is the program's image with data after it.
inline constexpr std::array<PackageFile, 17> kPackageFiles = {{
    {"aircaster"},
    {"aircasterctl"},
    {"aircaster-component-setup"},
    {"aircaster-desktop.so"},
    {"lib/pnen3260.so"},
    {"help/hlp.css"},
    {"help/hlpfoot.js"},
    {"help/hlphead.js"},
    {"help/index.html"},
    {"help/introduction.html"},
    {"help/installation.html"},
    {"help/general.html"},
    {"help/live.html"},
    {"help/recordings.html"},
    {"help/other.html"},
    {"help/source.html"},
    {"help/routing.html"},
}};
inline constexpr size_t kProgramEntry = 0;
inline constexpr size_t kDesktopModuleFile = 3;
// The subfolders of the installation folder that the entries' names use.
inline constexpr std::array<std::string_view, 2> kPackageSubfolders = {"help", "lib"};

// The package's file name as the build writes it.
inline constexpr std::string_view kPackageFileName = "aircaster-1.01-setup";

// The trailer's length for n entries.
constexpr uint64_t packageTrailerSize(size_t entries) {
    return (static_cast<uint64_t>(entries) + 2) * 4;
}

struct PackageTrailer {
    std::vector<uint32_t> sizes;  // one per entry, in list order
    uint32_t checksum = 0;
    uint32_t marker = 0;
    uint64_t offset = 0;  // where the trailer begins: the files fill the bytes before it
    // The sum of the sizes, without wrapping.
    uint64_t total() const;
    // Where entry k's bytes begin in the package.
    uint64_t start(size_t entry) const;
};

// Adds each byte, as 0..255, into a 32-bit total that wraps around.
uint32_t addToChecksum(uint32_t sum, std::span<const uint8_t> bytes);

// The trailer the builder appends after files of these sizes whose bytes add up to `checksum`.
std::vector<uint8_t> makePackageTrailer(std::span<const uint32_t> sizes, uint32_t checksum);

// The trailer from a package's last bytes (`tail`, at most the trailer's length) and the file's
// length; nullopt when the file is shorter than a trailer, the marker is not the install
// package's, or the sizes do not add up to exactly the trailer's offset (sizes that point past
// the trailer, or that wrap around 32 bits, are refused here, before anything is written).
std::optional<PackageTrailer> parsePackageTrailer(std::span<const uint8_t> tail, uint64_t fileSize,
                                                  size_t entries);
// Opens the package for reading (read sharing, an existing file) and reads its trailer.
std::optional<PackageTrailer> readPackageTrailer(const std::string& packagePath,
                                                 size_t entries = kPackageFiles.size());

// What the extraction writes into; each call returns false to stop it (the receiver has said
// why, or it was cancelled).
class PackageReceiver {
public:
    virtual ~PackageReceiver() = default;
    // Entry `index` (a size above 0) begins; its bytes follow.
    virtual bool beginFile(size_t index) = 0;
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // The entry's last byte was written.
    virtual bool endFile(size_t index) = 0;
    // After each block: bytes done of the total.
    virtual bool progress(uint64_t done, uint64_t total) = 0;
};

enum class ExtractResult {
    Done,     // every file written and the checksum came out at 0
    Corrupt,  // the checksum does not match, or the package ended early
    Stopped,  // the receiver stopped it
};

// Reads the package from its first byte on (`read` fills what it can of the buffer and
// returns the count, 0 at the end, -1 on error), in blocks of at most 4096 bytes, and hands
// each entry with a size above 0 to the receiver in list order; nothing beyond the trailer's
// sizes is read. The running checksum starts at the stored one and loses each byte read.
ExtractResult extractPackage(const std::function<long(std::span<uint8_t>)>& read,
                             const PackageTrailer& trailer, PackageReceiver& receiver);
// The same from the package file.
ExtractResult extractPackage(const std::string& packagePath, const PackageTrailer& trailer,
                             PackageReceiver& receiver);

}  // namespace aircaster
