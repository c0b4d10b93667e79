/*
 * Carries out the main window's requests by passing them to the engine host, the service control
 * and the update dialogs. The host reports back through linkEnded(), which only sets a flag that
 * the next startEngine() clears.
 */
#include "ui/desktop_session.h"

#include <QCoreApplication>
#include <ctime>

#include "shell/service_control.h"
#include "ui/firewall_prompt.h"
#include "ui/log_view.h"
#include "ui/settings_sheet.h"
#include "ui/update_dialogs.h"

namespace aircaster {

DesktopSession::DesktopSession(std::string pipePath, LogView& logView)
    : host_(std::move(pipePath), &logView, this) {}

DesktopSession::~DesktopSession() {
    host_.stop();
}

void DesktopSession::confirmFirewall() {
    confirmFirewallOnDesktop();
}

void DesktopSession::startEngine() {
    // Cleared before the start, because linkEnded() may set it again once the host is running.
    serviceLost_.store(false);
    host_.start();
    // Attached: the service's recent lines first, so the window shows what it did before.
    if (host_.attached()) host_.link().sendHistoryRequest();
}

void DesktopSession::applySettings() {
    // With neither a service link nor an engine of its own there is nothing to restart, so changed
    // settings lead to a start.
    if (!host_.attached() && !host_.engine()) {
        startEngine();
        return;
    }
    host_.applySettings();
}

void DesktopSession::stopEngine() {
    host_.stop();
}

void DesktopSession::stopService() {
    // The namespace is spelled out because the bare name would call this method again without end.
    aircaster::stopService();
}

void DesktopSession::showSettings(QWidget* owner) {
    showSettingsSheet(owner, [this] { applySettings(); });
}

void DesktopSession::checkForUpdate(QWidget* owner) {
    WindowUpdateDialogs dialogs(owner);
    aircaster::checkForUpdate(dialogs, false);
}

void DesktopSession::periodicChecks(QWidget* owner) {
    WindowUpdateDialogs dialogs(owner);
    aircaster::periodicChecks(dialogs, static_cast<int64_t>(std::time(nullptr)));
}

void DesktopSession::mainWindowGone() {
    QCoreApplication::quit();
}

void DesktopSession::linkEnded() {
    serviceLost_.store(true);
}

}  // namespace aircaster
