#pragma once
// The running desktop's end of the per-user socket: each request of a second start or an
// installer becomes the show or exit request of the main window.
#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/unique_fd.h"

class QSocketNotifier;

namespace aircaster {

class InstanceListener : public QObject {
public:
    // Listens at `path` and posts the requests to `window`; inactive when another process
    // listens there.
    InstanceListener(const std::string& path, QWidget* window);
    ~InstanceListener() override;

    bool listening() const { return fd_.valid(); }

private:
    void acceptAll();

    UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QPointer<QWidget> window_;
};

}  // namespace aircaster
