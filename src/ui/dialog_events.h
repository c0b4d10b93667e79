#pragma once
// The messages a dialog's procedure receives besides the window's own Qt events: the start of
// the dialog, commands from its controls, the help request, notifications from a controlling
// sheet or a list, and the end of its window. Each is a QEvent of its own type, so that one
// `dialogProc (event)` sees them all in the order they happen.
#include <QEvent>
#include <cstdint>

namespace aircaster {

// The ids every dialog shares.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdHelp = 9;

// What a control reports with its command.
enum class CommandCode : int {
    Clicked = 0,           // a button was pressed, a check box or radio button toggled by the user
    SelectionChanged = 1,  // the user picked another entry of a drop-down list
    TextChanged = 0x300,   // an edit box's text changed
};

// Notifications from a sheet to its pages, and from a report list to its dialog.
enum class NotifyCode : int {
    SetActive = -200,
    KillActive = -201,
    Apply = -202,
    Help = -205,
    WizardBack = -206,
    WizardNext = -207,
    WizardFinish = -208,
    QueryCancel = -209,
    ItemChanged = -101,  // a report list's selection changed
};

// Results of an Apply notification.
constexpr intptr_t kApplyNoError = 0;
constexpr intptr_t kApplyInvalidNoChangePage = 2;

QEvent::Type initDialogEventType();
QEvent::Type commandEventType();
QEvent::Type helpEventType();
QEvent::Type notifyEventType();
QEvent::Type destroyDialogEventType();

class InitDialogEvent : public QEvent {
public:
    InitDialogEvent() : QEvent(initDialogEventType()) {}
};

class CommandEvent : public QEvent {
public:
    CommandEvent(int id, CommandCode code) : QEvent(commandEventType()), id(id), code(code) {}
    const int id;
    const CommandCode code;
};

// F1, or the Help message of a sheet's pages.
class HelpEvent : public QEvent {
public:
    HelpEvent() : QEvent(helpEventType()) {}
};

class NotifyEvent : public QEvent {
public:
    // `fromSheet` tells a sheet's notification from a control's (the control's id is then set).
    NotifyEvent(NotifyCode code, bool fromSheet, int controlId = 0)
        : QEvent(notifyEventType()), code(code), fromSheet(fromSheet), controlId(controlId) {}
    const NotifyCode code;
    const bool fromSheet;
    const int controlId;
    intptr_t result = 0;  // the message result the receiver sets
};

class DestroyDialogEvent : public QEvent {
public:
    DestroyDialogEvent() : QEvent(destroyDialogEventType()) {}
};

}  // namespace aircaster
