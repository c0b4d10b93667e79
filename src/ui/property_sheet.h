#pragma once
// A tabbed sheet of settings pages with OK, Cancel and Help. A page is filled when it is first
// shown; OK asks each page that has been shown, in page order, to write its values, and the
// first that refuses keeps the sheet open (what the pages before it wrote stays written).
// Cancel asks the page that shows; Help and F1 go to it too.
#include <QDialog>
#include <vector>

class QPushButton;
class QTabWidget;

namespace aircaster {

class SettingsPage;

class PropertySheet : public QDialog {
    Q_OBJECT
public:
    PropertySheet(const QString& caption, QWidget* owner = nullptr);
    ~PropertySheet() override;

    // Appends a page; the sheet takes it over.
    void addPage(SettingsPage* page);
    int pageCount() const;
    int currentIndex() const;
    SettingsPage* currentPage() const;
    // Shows page `index` (filling it first when it has not been shown).
    void setCurrentIndex(int index);
    void showPage(SettingsPage* page);

    // Shows the sheet modally from `startPage`: true when it closed with OK.
    bool run(int startPage = 0);

    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* helpButton() const { return help_; }

public slots:
    // OK: every shown page writes its values, in order, unless one refuses.
    void accept() override;
    // Cancel, Escape and the caption's close button: when the page that shows agrees.
    void reject() override;
    void showHelp();

private:
    void pageShown(int index);

    QTabWidget* tabs_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* help_;
    std::vector<SettingsPage*> pages_;
    std::vector<bool> loaded_;
};

}  // namespace aircaster
