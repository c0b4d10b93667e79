#pragma once
// A page of a property sheet (the settings). The sheet fills a page from the settings when it
// is first shown, and on OK asks every page it has shown, in page order, to write its values.
#include <QWidget>

namespace aircaster {

class PropertySheet;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // `title` is the page's tab.
    explicit SettingsPage(const QString& title, QWidget* parent = nullptr);

    // Fills the controls from the settings.
    virtual void load() {}
    // Writes the page's values; false keeps the sheet open.
    virtual bool apply() { return true; }
    // May the sheet close with Cancel while this page shows?
    virtual bool mayCancel() { return true; }
    // The Help button and F1 while the page shows.
    virtual void showHelp() {}

    // The sheet the page is in, or null.
    PropertySheet* sheet() const { return sheet_; }
    // Brings the page forward in its sheet and shows `text` in a balloon at `control`.
    void showFieldError(QWidget* control, const QString& text);

private:
    friend class PropertySheet;
    PropertySheet* sheet_ = nullptr;
};

}  // namespace aircaster
