#pragma once
// The frame around a list of pages: a tabbed sheet with OK, Cancel and Help (the settings),
// or a wizard with a header, Back, Next, Finish and Cancel (the installer). A page is made
// when the sheet opens and initialised when it is first shown; the sheet tells its pages of
// every button through notifications.
#include <QString>

#include "ui/control_window.h"
#include "ui/property_page.h"

class QStackedWidget;
class QTabWidget;
class QLabel;

namespace aircaster {

class DialogWindow;

// The sheet's buttons, by the ids the sheet gives them.
constexpr int kIdSheetBack = 12323;
constexpr int kIdSheetNext = 12324;
constexpr int kIdSheetFinish = 12325;

enum class SheetButton { Back, Next, Finish, Cancel, Ok, Help };

class PropertySheet : public ControlWindow {
public:
    enum class Kind { Settings, Wizard };

    PropertySheet(PageList& list, Kind kind, QWidget* owner, const QString& caption);
    ~PropertySheet() override;

    int pageCount() const { return static_cast<int>(entries_.size()); }
    int currentIndex() const { return current_; }
    PropertyPage* currentPage() const;
    // Shows page `index` after the current page agreed to be left; false when it did not.
    bool setCurrentIndex(int index);
    // Presses a button now, as the user would.
    void pressButton(SheetButton button);
    // The same, after the messages waiting now.
    void postPressButton(SheetButton button);
    // Enables Back and Next, or shows Finish, by the wizard button flags; after the messages
    // waiting now.
    void postWizardButtons(int flags);

    // Shows the sheet modally from `startPage`: 1 when it closed with OK or Finish, else 0.
    int run(int startPage);

protected:
    void accept() override;
    void reject() override;

private:
    struct Entry {
        PageEntry page;
        DialogWindow* window = nullptr;
        bool initialised = false;
    };

    intptr_t notify(int index, NotifyCode code);
    void showPage(int index);
    void applyWizardButtons(int flags);

    const Kind kind_;
    std::vector<Entry> entries_;
    int current_ = -1;
    bool switching_ = false;
    QTabWidget* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerSubtitle_ = nullptr;
};

// Runs a settings sheet: 1 when closed with OK, else 0.
int runPropertySheet(PageList& list, QWidget* owner, const QString& caption, int startPage = 0);

}  // namespace aircaster
