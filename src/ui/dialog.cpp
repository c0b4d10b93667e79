/*
 * Connects a dialog's window to the object that holds its logic. Controls turn their Qt signals
 * into command or notify events sent to the window, whose event() offers them to
 * Dialog::dialogProc, which calls the virtual operations. OK, Cancel, Enter, Escape and the close
 * button all end up as the two shared commands, so onOk and onCancel can refuse. The window and
 * the dialog point at each other, and either may go first; the teardown code cuts the links so
 * that onDestroy runs at most once per window.
 */
#include "ui/dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QTreeWidget>

namespace aircaster {

DialogWindow::DialogWindow(Dialog* dialog, QWidget* parent, bool embedded)
    : ControlWindow(parent, embedded ? Qt::Widget : Qt::Dialog),
      dialog_(dialog),
      embedded_(embedded) {
    if (!embedded) {
        // F1 asks the dialog for help wherever the focus is inside it.
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
        QObject::connect(help, &QShortcut::activated, this, [this] {
            HelpEvent event;
            QCoreApplication::sendEvent(this, &event);
        });
    }
}

DialogWindow::~DialogWindow() {
    // Only a window its dialog still knows reports its end; close() has already run onDestroy and
    // forgotten the window. The call is direct because event() belongs to an object now being
    // destroyed.
    if (dialog_ && dialog_->window() == this) {
        DestroyDialogEvent event;
        dialog_->dialogProc(&event);
    }
    dialog_ = nullptr;
}

void DialogWindow::sendCommand(int id, CommandCode code) {
    CommandEvent event(id, code);
    QCoreApplication::sendEvent(this, &event);
}

bool DialogWindow::event(QEvent* event) {
    // Events that come before setWindow() or after close() bypass the dialog, since its window is
    // then not this one.
    if (dialog_ && dialog_->window() == this && dialog_->dialogProc(event)) return true;
    return ControlWindow::event(event);
}

void DialogWindow::accept() {
    if (dialog_) {
        // The command lets onOk decide. The real end comes from close(), which calls done() and so
        // does not come back through accept().
        sendCommand(kIdOk, CommandCode::Clicked);
    } else {
        ControlWindow::accept();
    }
}

void DialogWindow::reject() {
    if (dialog_) {
        sendCommand(kIdCancel, CommandCode::Clicked);
    } else {
        ControlWindow::reject();
    }
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    // A page leaves Enter and Escape to the sheet around it.
    if (embedded_) {
        // QWidget's handler ignores the key, so it travels on to the parent, whereas the dialog
        // handling would accept or reject the page itself.
        QWidget::keyPressEvent(event);
        return;
    }
    ControlWindow::keyPressEvent(event);
}

void DialogWindow::registerControl(int id, QWidget* widget) {
    setControl(id, widget);
    if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this, id] { sendCommand(id, CommandCode::Clicked); });
    } else if (auto* list = dynamic_cast<QComboBox*>(widget)) {
        // `activated` fires for the user's choice only, so setting the index from code sends no
        // command.
        QObject::connect(list, &QComboBox::activated, this,
                         [this, id] { sendCommand(id, CommandCode::SelectionChanged); });
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        // `textChanged` also fires for setText(), so filling the box from onInit or onCommand runs
        // onCommand as well.
        QObject::connect(edit, &QLineEdit::textChanged, this,
                         [this, id] { sendCommand(id, CommandCode::TextChanged); });
    } else if (auto* spin = dynamic_cast<QSpinBox*>(widget)) {
        QObject::connect(spin, &QSpinBox::valueChanged, this,
                         [this, id] { sendCommand(id, CommandCode::TextChanged); });
    } else if (auto* report = dynamic_cast<QTreeWidget*>(widget)) {
        QObject::connect(report, &QTreeWidget::itemSelectionChanged, this, [this, id] {
            // The base dialogProc does not take notify events; a dialog that wants the selection
            // change overrides it.
            NotifyEvent event(NotifyCode::ItemChanged, false, id);
            QCoreApplication::sendEvent(this, &event);
        });
    }
}

Dialog::~Dialog() {
    if (DialogWindow* window = window_.data()) {
        // The derived part of the dialog is already gone, so the window must be detached before
        // its destructor could call back into dialogProc.
        window->detach();
        window_ = nullptr;
        delete window;
    }
}

void Dialog::onCommand(int, CommandCode) {}

void Dialog::close(int result) {
    DialogWindow* window = window_.data();
    onDestroy();
    // Forgotten before done(), so that the events of hiding and the window's later destruction no
    // longer reach the dialog.
    window_ = nullptr;
    if (window) window->done(result);
}

bool Dialog::dialogProc(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == initDialogEventType()) {
        onInit();
        update();
        return true;
    }
    if (type == commandEventType()) {
        auto* command = static_cast<CommandEvent*>(event);
        if (command->id == kIdOk) {
            if (onOk()) close(1);
        } else if (command->id == kIdCancel) {
            if (onCancel()) close(2);
        } else if (command->id == kIdHelp) {
            onHelp();
        } else {
            onCommand(command->id, command->code);
            // Runs even if onCommand closed the dialog; control() then returns null, which
            // update() has to cope with.
            update();
        }
        return true;
    }
    if (type == helpEventType()) {
        onHelp();
        return true;
    }
    if (type == destroyDialogEventType()) {
        onDestroy();
        window_ = nullptr;
        return false;
    }
    return false;
}

QWidget* Dialog::control(int id) const {
    DialogWindow* window = window_.data();
    return window ? window->control(id) : nullptr;
}

namespace {

DialogWindow* makeWindow(Dialog& dialog, QWidget* owner, const DialogTemplate& templ) {
    auto* window = new DialogWindow(&dialog, owner, false);
    templ(*window);
    // Set after the template has run, so signals from controls being filled there do not reach
    // onCommand before onInit.
    dialog.setWindow(window);
    InitDialogEvent init;
    QCoreApplication::sendEvent(window, &init);
    return window;
}

}  // namespace

bool runModal(Dialog& dialog, QWidget* owner, const DialogTemplate& templ) {
    QPointer<DialogWindow> window = makeWindow(dialog, owner, templ);
    // A dialog that closed itself while it started is not shown.
    const int result = dialog.window() == window ? window->exec() : window->result();
    // Null if the window was destroyed meanwhile, for instance together with its owner.
    delete window.data();
    // OK ends in close(1) and gives true; Cancel ends in close(2) and gives false.
    return result == 1;
}

DialogWindow* createModeless(Dialog& dialog, QWidget* owner, const DialogTemplate& templ) {
    return makeWindow(dialog, owner, templ);
}

}  // namespace aircaster
