#pragma once
// The copy of an install package's files into the installation folder, with the installing
// page's lines, progress and messages. Every file is written under a fresh name beside its
// place and renamed into place only after the whole package's checksum came out right, so a
// damaged, cancelled or refused installation leaves the folder as it was.
#include <string>
#include <string_view>

namespace aircaster {

constexpr std::string_view kInstallErrorTitle = "Install Error";
constexpr std::string_view kInstallingLine = "Installing Aircaster";
constexpr std::string_view kAdministratorInstallText =
    "To install software you must be logged on as this computer's Administrator. If you are not "
    "able to do this, ask your computer Administrator to log in and run the setup file again.";
// %s: the target's full path.
constexpr std::string_view kFileInUseText =
    "Please check you have exited any previous running instances of Aircaster and any other "
    "programs that might be using the file \"%s\". Then run the installer again.\r\n\r\n"
    "Installation cannot be completed because the file is currently being used.";
constexpr std::string_view kFileNotWritableText =
    "Installation cannot be completed because the file \"%s\" cannot be written to.";

// What the installing page shows; the console stands in for it without a window.
class InstallView {
public:
    virtual ~InstallView() = default;
    // Line 0 says what is done, line 1 the file being copied.
    virtual void setLine(int line, std::string_view text) = 0;
    virtual void setProgress(int percent) = 0;
    // Handles the pending input; true as soon as the user left the copy.
    virtual bool pumpUntilCancelled() = 0;
    // An error message titled "Install Error".
    virtual void showError(std::string_view text) = 0;
};

enum class InstallResult {
    Installed,
    NotAdministrator,  // the caller may not install into the folder
    InUse,             // a target is open in another program
    NotWritable,       // a target or a folder cannot be written
    Corrupt,           // the checksum, or the trailer, does not describe the package
    Cancelled,         // the user left the copy: no message
};

// Creates the installation folder's levels and subfolders (root's, 0755) and copies the files
// of the package at `packagePath` into `folder`, the package's first file included. Shows the
// message of each failure but Cancelled.
InstallResult installFiles(const std::string& packagePath, const std::string& folder,
                           InstallView& view);

}  // namespace aircaster
