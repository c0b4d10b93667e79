/*
 * Hands a target to xdg-open as a detached process, or to the replacement held in testOpener if
 * one is set; without a replacement, true means only that xdg-open was started.
 */
#include "ui/shell_open.h"

#include <QProcess>
#include <QStringList>

#include "ui/text.h"

namespace aircaster {

namespace {

std::function<bool(const std::string&)>& testOpener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

}  // namespace

bool openDocument(const std::string& target) {
    if (testOpener()) return testOpener()(target);
    return QProcess::startDetached("xdg-open", QStringList{toQt(target)});
}

void setDocumentOpenerForTesting(std::function<bool(const std::string&)> opener) {
    testOpener() = std::move(opener);
}

}  // namespace aircaster
