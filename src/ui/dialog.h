#pragma once
// The dialog base every window of the system is built on: the window with its controls by id,
// and a dialog object whose virtual operations receive the window's messages. The operations
// come in a fixed order; a derived dialog overrides what it needs.
#include <QPointer>
#include <functional>

#include "ui/control_window.h"
#include "ui/dialog_events.h"

namespace aircaster {

class Dialog;

// The window of a dialog. Every event reaches the dialog's `dialogProc` first, as long as the
// dialog's window is this window; the controls registered with `add` report their commands.
class DialogWindow : public ControlWindow {
public:
    // `embedded` makes it a page inside a sheet instead of a window of its own.
    DialogWindow(Dialog* dialog, QWidget* parent, bool embedded);
    ~DialogWindow() override;

    // Registers a control under its id: buttons report Clicked, drop-down lists
    // SelectionChanged (on the user's choice), edit boxes TextChanged, report lists an
    // ItemChanged notification.
    template <class W>
    W* add(int id, W* widget) {
        registerControl(id, widget);
        return widget;
    }

    Dialog* dialog() const { return dialog_; }
    bool embedded() const { return embedded_; }
    // Delivers a command as the control with `id` would.
    void sendCommand(int id, CommandCode code);
    // The dialog no longer receives this window's events.
    void detach() { dialog_ = nullptr; }

protected:
    bool event(QEvent* event) override;
    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void registerControl(int id, QWidget* widget);

    Dialog* dialog_;
    const bool embedded_;
};

// Makes a dialog's controls (each added under its id), caption and layout.
using DialogTemplate = std::function<void(DialogWindow& window)>;

class Dialog {
public:
    Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // A window that still exists is destroyed with the dialog, without onDestroy.
    virtual ~Dialog();
    virtual void onInit() {}
    virtual void onDestroy() {}
    // May the dialog close with OK?
    virtual bool onOk() { return true; }
    virtual bool onCancel() { return true; }
    virtual void onHelp() {}
    // Enables and disables the controls.
    virtual void update() {}
    virtual void onCommand(int id, CommandCode code);
    // onDestroy, forget the window, end the dialog with `result`.
    virtual void close(int result);
    // The window's messages; true when taken.
    virtual bool dialogProc(QEvent* event);

    DialogWindow* window() const { return window_.data(); }
    void setWindow(DialogWindow* window) { window_ = window; }
    QWidget* control(int id) const;
    template <class W>
    W* controlAs(int id) const {
        return dynamic_cast<W*>(control(id));
    }

private:
    QPointer<DialogWindow> window_;
};

// Runs a modal dialog made from `templ`; true when it ended with result 1.
bool runModal(Dialog& dialog, QWidget* owner, const DialogTemplate& templ);
// Creates a modeless dialog from `templ` (initialised, not yet shown). The window lives until
// the dialog closes it or the dialog is destroyed.
DialogWindow* createModeless(Dialog& dialog, QWidget* owner, const DialogTemplate& templ);

}  // namespace aircaster
