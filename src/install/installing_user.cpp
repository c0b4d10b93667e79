/*
 * Works out from the environment who started the installer, and does the work that concerns that
 * user's session. installingUser yields the record that most of the other functions take.
 * closeRunningInstanceOf registers a window finder for the length of one closeRunningInstance
 * call; the finder and the window it returns do their socket work inside runAsAccount callbacks,
 * which first point the environment at the user's folders. Just a yes or no comes back from such a
 * callback, so each one looks the window up afresh.
 */
#include "install/installing_user.h"

#include <cstdlib>
#include <filesystem>

#include "core/folders.h"
#include "platform/account_task.h"
#include "platform/whole_file.h"
#include "shell/instance_socket.h"
#include "shell/instance_window.h"

namespace aircaster {

namespace {

constexpr std::string_view kDesktopKey = "XDG_DESKTOP_DIR=";
constexpr std::string_view kHomeWord = "$HOME";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A number made only of digits, or none.
std::optional<unsigned long> digits(const std::string& text) {
    // Nine digits keep the value at 999999999 or less, so the multiplication below cannot overflow
    // even a 32-bit unsigned long.
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

// The instance socket of the user, as seen in a process switched to that user: the same
// folders as the user's own desktop start picks.
void takeUserFolders(const InstallingUser& user) {
    // This changes the calling process's own environment, so it is called only inside runAsAccount
    // callbacks. The inherited folder variables may belong to another account, so they are
    // replaced or dropped.
    setenv("HOME", user.account.home.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    const std::string runtime = userRuntimeFolder(user);
    if (runtime.empty()) {
        unsetenv("XDG_RUNTIME_DIR");
    } else {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

// The user's window, reached in a child switched to the user: root never connects to a socket
// whose path the user controls.
class UserInstanceWindow : public InstanceWindow {
public:
    explicit UserInstanceWindow(const InstallingUser& user) : user_(user) {}
    void postShowRequest(int) override {}
    void postExitRequest() override {
        runAsAccount(user_.account, [this] {
            takeUserFolders(user_);
            // The window the finder saw existed only inside its own callback, so it is looked up
            // again; it may have gone by now, and then nothing is sent.
            auto window = SocketInstanceFinder(instanceSocketPath()).findInstanceWindow();
            if (!window) return false;
            window->postExitRequest();
            return true;
        });
    }

private:
    InstallingUser user_;
};

class UserInstanceFinder : public InstanceWindowFinder {
public:
    explicit UserInstanceFinder(const InstallingUser& user) : user_(user) {}
    std::unique_ptr<InstanceWindow> findInstanceWindow() override {
        // A pointer made in the child means nothing in this process, so the callback reports only
        // whether a window was found, and the object returned below repeats the lookup when it is
        // used.
        const bool found = runAsAccount(user_.account, [this] {
            takeUserFolders(user_);
            return SocketInstanceFinder(instanceSocketPath()).findInstanceWindow() != nullptr;
        });
        if (!found) return nullptr;
        return std::make_unique<UserInstanceWindow>(user_);
    }

private:
    InstallingUser user_;
};

class NoInstanceFinder : public InstanceWindowFinder {
public:
    std::unique_ptr<InstanceWindow> findInstanceWindow() override { return nullptr; }
};

}  // namespace

std::optional<InstallingUser> installingUser() {
    std::optional<std::string> name;
    // SUDO_USER wins whenever it is not empty; PKEXEC_UID is read only otherwise. Its number is
    // turned into a name first, so that both ways share the account lookup below.
    if (std::string sudo = variable("SUDO_USER"); !sudo.empty()) {
        name = sudo;
    } else if (auto uid = digits(variable("PKEXEC_UID"))) {
        name = accountName(static_cast<UserId>(*uid));
    }
    if (!name) return std::nullopt;
    auto account = lookupAccount(*name);
    if (!account) return std::nullopt;
    InstallingUser user;
    user.name = *name;
    user.account = *account;
    user.display = variable("DISPLAY");
    user.wayland = variable("WAYLAND_DISPLAY");
    user.xauthority = variable("XAUTHORITY");
    return user;
}

bool hasUserDisplay(const InstallingUser& user) {
    return !user.display.empty() || !user.wayland.empty();
}

std::string desktopFolderOf(const std::string& home) {
    const std::string fallback = joinPath(home, "Desktop");
    auto text = readWholeFile(joinPath(home, ".config/user-dirs.dirs"));
    if (!text) return fallback;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line(text->data() + start, end - start);
        start = end + 1;
        // The key must stand at the very start of the line, so commented or indented lines are
        // passed over. The first match decides the result.
        if (!line.starts_with(kDesktopKey)) continue;
        std::string_view value = line.substr(kDesktopKey.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // The format allows only "$HOME/..." or an absolute path; a folder outside the home
        // or one that climbs out of it is not the user's desktop.
        std::string folder;
        if (value.starts_with(kHomeWord)) {
            folder = home + std::string(value.substr(kHomeWord.size()));
        } else if (value.starts_with('/')) {
            folder = std::string(value);
        }
        if (folder.find("/..") != std::string::npos || folder.find('\\') != std::string::npos) {
            return fallback;
        }
        // With the home /home/u, "$HOME/Bureau/" ends as /home/u/Bureau, while "$HOME" without a
        // slash fails here and gives /home/u/Desktop. A value of neither allowed form has left the
        // folder empty and fails too. The slash in the prefix keeps /home/u2 from passing as a
        // folder in /home/u.
        if (!folder.starts_with(home + "/")) return fallback;
        // "$HOME/" alone is the home itself, which desktops use when no desktop is wanted.
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return fallback;
}

std::string userRuntimeFolder(const InstallingUser& user) {
    const std::string folder = "/run/user/" + std::to_string(user.account.uid);
    std::error_code error;
    // symlink_status does not follow links, so a link at this path counts as no folder.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (error || status.type() != std::filesystem::file_type::directory) return {};
    return folder;
}

std::vector<std::string> userEnvironment(const InstallingUser& user) {
    // The list starts from nothing instead of a copy of the installer's environment, so only
    // variables named in this function reach the program.
    std::vector<std::string> env = {
        "HOME=" + user.account.home,
        "USER=" + user.name,
        "LOGNAME=" + user.name,
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    if (!user.display.empty()) env.push_back("DISPLAY=" + user.display);
    if (!user.wayland.empty()) env.push_back("WAYLAND_DISPLAY=" + user.wayland);
    if (!user.xauthority.empty()) env.push_back("XAUTHORITY=" + user.xauthority);
    if (const std::string runtime = userRuntimeFolder(user); !runtime.empty()) {
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    }
    for (const char* name : {"AIRCASTER_ROOT", "QT_QPA_PLATFORM", "LANG"}) {
        if (const std::string value = variable(name); !value.empty()) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

void closeRunningInstanceOf(const std::optional<InstallingUser>& user) {
    if (user) {
        UserInstanceFinder finder(*user);
        setInstanceWindowFinder(&finder);
        closeRunningInstance();
    } else {
        NoInstanceFinder finder;
        setInstanceWindowFinder(&finder);
        closeRunningInstance();
    }
    // The finder was a local of its branch and is gone by now, so the registered pointer is
    // cleared before a later search could use it.
    setInstanceWindowFinder(nullptr);
}

}  // namespace aircaster
