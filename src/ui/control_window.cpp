/*
 * Maps numeric ids to widgets without owning them, so an unknown id and a deleted widget both read
 * as null.
 */
#include "ui/control_window.h"

namespace aircaster {

ControlWindow::ControlWindow(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

QWidget* ControlWindow::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.data();
}

void ControlWindow::setControl(int id, QWidget* widget) {
    // Registering an id again replaces its widget.
    controls_[id] = widget;
}

}  // namespace aircaster
