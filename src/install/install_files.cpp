#include "install/install_files.h"

#include <memory>
#include <vector>

#include "core/folders.h"
#include "core/path_names.h"
#include "install/package_format.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/path_trust.h"
#include "platform/safe_file.h"
#include "platform/shared_file.h"
#include "shell/entry_point.h"

namespace aircaster {

namespace {

std::string withPath(std::string_view text, const std::string& path) {
    std::string out(text);
    const size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, path);
    return out;
}

// Programs and libraries can be run; help pages are read.
unsigned modeFor(const PackageFile& entry) {
    return entry.name.starts_with("help/") ? 0644 : 0755;
}

// Writes each entry under a fresh name beside its place; puts them all in place at the end.
class FolderReceiver : public PackageReceiver {
public:
    FolderReceiver(const std::string& folder, InstallView& view) : folder_(folder), view_(view) {}

    ~FolderReceiver() override {
        // Whatever was not put in place goes.
        for (auto& f : written_) removeTemp(f);
    }

    bool beginFile(size_t index) override {
        const PackageFile& entry = kPackageFiles[index];
        const std::string target = joinPath(folder_, entry.name);
        view_.setLine(1, entry.name);
        // A file or a link there is replaced; a folder or anything else cannot be, and is
        // found now, before any file has been put in place.
        const auto facts = entryFacts(target);
        if (facts && facts->kind != PathKind::RegularFile && facts->kind != PathKind::Link) {
            return fail(InstallResult::NotWritable, target);
        }
        // Another program that holds the file open under a sharing mode keeps it: nothing
        // is replaced while it is used.
        if (facts && facts->isRegularFile()) {
            OpenError error = OpenError::None;
            SharedFile held = SharedFile::open(target, kAccessRead, kShareNone,
                                               FileCreation::OpenExisting, &error, kOpenNoFollow);
            if (error == OpenError::SharingViolation) return fail(InstallResult::InUse, target);
        }
        const std::string prefix = "." + std::string(fileNameOf(entry.name)) + ".";
        auto temp = createTempFileIn(parentFolder(target), prefix, modeFor(entry));
        if (!temp) return fail(InstallResult::NotWritable, target);
        written_.push_back({std::move(temp->fd), std::move(temp->path), target});
        return true;
    }

    bool write(std::span<const uint8_t> bytes) override {
        if (writeAll(written_.back().fd.get(), bytes) != FdResult::Done) {
            return fail(InstallResult::NotWritable, written_.back().target);
        }
        return true;
    }

    bool endFile(size_t) override { return true; }

    bool progress(uint64_t done, uint64_t total) override {
        view_.setProgress(total ? static_cast<int>(done * 100 / total) : 100);
        if (view_.pumpUntilCancelled()) {
            result_ = InstallResult::Cancelled;
            return false;
        }
        return true;
    }

    // Renames every written file into place, in list order.
    bool publish() {
        for (auto& f : written_) {
            if (publishFile(f.fd.get(), f.temp, f.target) != 0) {
                return fail(InstallResult::NotWritable, f.target);
            }
            f.temp.clear();
            f.fd.reset();
        }
        return true;
    }

    InstallResult result() const { return result_; }

private:
    struct Written {
        UniqueFd fd;
        std::string temp;
        std::string target;
    };

    void removeTemp(Written& f) {
        if (!f.temp.empty() && f.fd.valid() && stillLinkedAt(f.fd.get(), f.temp)) {
            removeFile(f.temp);
        }
        f.temp.clear();
    }

    bool fail(InstallResult result, const std::string& target) {
        result_ = result;
        view_.showError(withPath(
            result == InstallResult::InUse ? kFileInUseText : kFileNotWritableText, target));
        return false;
    }

    std::string folder_;
    InstallView& view_;
    std::vector<Written> written_;
    InstallResult result_ = InstallResult::Installed;
};

}  // namespace

InstallResult installFiles(const std::string& packagePath, const std::string& folder,
                           InstallView& view) {
    // Only who may own the machine's trusted files installs: root, or the owner of the
    // machine root that tests and trials install under.
    // That check also makes the trusted folder that the registration writes into.
    if (!makeTrustedFolder(nullptr)) {
        view.showError(kAdministratorInstallText);
        return InstallResult::NotAdministrator;
    }
    makeFolders(folder, 0755);
    // The folders written into must be this installer's: not links, writable by nobody else.
    std::vector<std::string> folders = {folder};
    for (auto sub : kPackageSubfolders) {
        folders.push_back(joinPath(folder, sub));
        makeFolders(folders.back(), 0755);
    }
    for (const auto& f : folders) {
        if (!isTrustedEntry(f, nullptr)) {
            view.showError(withPath(kFileNotWritableText, f));
            return InstallResult::NotWritable;
        }
    }
    view.setLine(0, kInstallingLine);
    const auto trailer = readPackageTrailer(packagePath);
    if (!trailer) {
        view.showError(kCorruptPackageText);
        return InstallResult::Corrupt;
    }
    FolderReceiver receiver(folder, view);
    switch (extractPackage(packagePath, *trailer, receiver)) {
        case ExtractResult::Done:
            break;
        case ExtractResult::Corrupt:
            view.showError(kCorruptPackageText);
            return InstallResult::Corrupt;
        case ExtractResult::Stopped:
            return receiver.result();
    }
    if (!receiver.publish()) return receiver.result();
    view.setProgress(100);
    return InstallResult::Installed;
}

}  // namespace aircaster
