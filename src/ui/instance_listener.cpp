/*
 * Turns waiting socket clients into events for the window whenever the event loop reports the
 * socket readable. Posting queues the event, so the window handles it after `acceptAll` has gone
 * on to other clients.
 */
#include "ui/instance_listener.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/local_socket.h"
#include "shell/instance_socket.h"
#include "ui/main_window.h"

namespace aircaster {

namespace {

// A client sends its request as soon as it connects.
constexpr int kRequestLimitMs = 1000;

}  // namespace

InstanceListener::InstanceListener(const std::string& path, QWidget* window)
    : fd_(listenForInstances(path)), window_(window) {
    if (!fd_.valid()) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { acceptAll(); });
}

// Defined here because deleting the notifier needs its complete type, which the header does not
// have.
InstanceListener::~InstanceListener() = default;

void InstanceListener::acceptAll() {
    // One activation can stand for several waiting clients, so the loop runs until none is left.
    for (;;) {
        UniqueFd client = acceptLocalClient(fd_.get());
        if (!client.valid()) return;
        const auto message = readInstanceRequest(client.get(), kRequestLimitMs);
        if (!message || !window_) continue;
        if (message->request == InstanceRequest::Show) {
            // The event queue takes ownership of the posted event and deletes it.
            QCoreApplication::postEvent(window_, new ShowRequestEvent(message->arguments));
        } else {
            QCoreApplication::postEvent(window_, new ExitRequestEvent);
        }
    }
}

}  // namespace aircaster
