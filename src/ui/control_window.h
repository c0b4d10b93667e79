#pragma once
// A window whose controls are found by their numeric ids, as every dialog of the system
// addresses them.
#include <QDialog>
#include <QPointer>
#include <map>

namespace aircaster {

class ControlWindow : public QDialog {
public:
    explicit ControlWindow(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // The control registered under `id`, or null.
    QWidget* control(int id) const;
    template <class W>
    W* controlAs(int id) const {
        return dynamic_cast<W*>(control(id));
    }

protected:
    void setControl(int id, QWidget* widget);

private:
    std::map<int, QPointer<QWidget>> controls_;
};

}  // namespace aircaster
