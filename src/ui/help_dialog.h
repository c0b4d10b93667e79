#pragma once
// A modal dialog with the row of OK (the default), Cancel and Help: Enter presses OK, Escape
// and the caption's close button Cancel, and F1 anywhere in it asks for help as Help does. A
// dialog that checks its fields before it closes does so in its own `accept`.
#include <QDialog>

class QDialogButtonBox;
class QPushButton;

namespace aircaster {

class HelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* owner);

    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* helpButton() const { return help_; }

public slots:
    virtual void showHelp() {}

protected:
    // The row of the three buttons, for the dialog's layout.
    QDialogButtonBox* buttonRow() const { return buttons_; }

private:
    QDialogButtonBox* buttons_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* help_;
};

}  // namespace aircaster
