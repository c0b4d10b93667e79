#pragma once
// The About box: the art in About mode and an OK button below it, the box sized around them.
#include <QDialog>

class QPushButton;

namespace aircaster {

class ArtWindow;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* owner = nullptr);

    ArtWindow* art() const { return art_; }
    QPushButton* okButton() const { return ok_; }

private:
    ArtWindow* art_;
    QPushButton* ok_;
};

// Shows the About box modally, owned by `owner`.
void showAboutBox(QWidget* owner);

}  // namespace aircaster
