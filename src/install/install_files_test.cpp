#include "install/install_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/package_format.h"
#include "install/register_installation.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

namespace fs = std::filesystem;

// Records what the installing page would show; leaves the copy at block `cancelAfter`.
struct RecordingView : InstallView {
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::vector<int> percents;
    int cancelAfter = -1;
    void setLine(int line, std::string_view text) override {
        lines.push_back(std::to_string(line) + " " + std::string(text));
    }
    void setProgress(int percent) override { percents.push_back(percent); }
    bool pumpUntilCancelled() override {
        return cancelAfter >= 0 && static_cast<int>(percents.size()) >= cancelAfter;
    }
    void showError(std::string_view text) override { errors.emplace_back(text); }
};

// A package whose entry k holds `sizeOf(k)` bytes of the letter 'a' + k.
std::string writePackage(const std::string& path, size_t (*sizeOf)(size_t)) {
    std::string body;
    std::vector<uint32_t> sizes;
    for (size_t k = 0; k < kPackageFiles.size(); ++k) {
        sizes.push_back(static_cast<uint32_t>(sizeOf(k)));
        body.append(sizeOf(k), static_cast<char>('a' + k));
    }
    const auto trailer = makePackageTrailer(
        sizes,
        addToChecksum(0, std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())));
    std::ofstream(path, std::ios::binary) << body << std::string(trailer.begin(), trailer.end());
    return path;
}

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(InstallFiles, TheFilesArePutInPlaceOnlyWhenTheCopyEnds) {
    testing::ScopedAircasterRoot root;
    // The program spans three blocks; an empty entry makes no file.
    const std::string package = writePackage(root / "aircaster-1.01-setup", [](size_t k) {
        return k == 0 ? size_t{9000} : k == 2 ? size_t{0} : size_t{5};
    });
    const std::string folder = installationFolder();
    struct Case {
        const char* what;
        int cancelAfter;
        InstallResult result;
    };
    const Case cases[] = {
        {"left in the middle of the program", 2, InstallResult::Cancelled},
        // Three blocks of the program and one of each other file but the empty one.
        {"left at the last block", 3 + static_cast<int>(kPackageFiles.size()) - 2,
         InstallResult::Cancelled},
        {"copied to the end", -1, InstallResult::Installed},
    };
    for (const auto& c : cases) {
        RecordingView view;
        view.cancelAfter = c.cancelAfter;
        EXPECT_EQ(installFiles(package, folder, view), c.result) << c.what;
        // Leaving the copy says nothing.
        EXPECT_EQ(view.errors, std::vector<std::string>{}) << c.what;
        if (c.result == InstallResult::Cancelled) {
            // Nothing was put in place, and no temporary name stays behind.
            EXPECT_EQ(filesUnder(folder), std::vector<std::string>{}) << c.what;
            continue;
        }
        ASSERT_GE(view.lines.size(), 2u);
        EXPECT_EQ(view.lines[0], "0 Installing Aircaster");
        EXPECT_EQ(view.lines[1], "1 aircaster");
        EXPECT_EQ(view.percents.back(), 100);
        std::vector<std::string> expected;
        for (size_t k = 0; k < kPackageFiles.size(); ++k)
            if (k != 2) expected.emplace_back(kPackageFiles[k].name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesUnder(folder), expected);
        EXPECT_EQ(fs::file_size(folder + "/aircaster"), 9000u);
    }
}

}  // namespace
}  // namespace aircaster
