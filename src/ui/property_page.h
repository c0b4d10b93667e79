#pragma once
// A page of a property sheet (the settings) and the lists of pages a sheet or a wizard is made
// from. A page is a dialog without a frame of its own; the sheet tells it of OK, Cancel, Help
// and of being shown and left.
#include <QString>
#include <vector>

#include "ui/dialog.h"

namespace aircaster {

class PropertySheet;

class PropertyPage : public Dialog {
public:
    // Adds the sheet's notifications to the dialog's handling: QueryCancel answers the
    // negation of onCancel, Help runs onHelp, Apply answers whether onOk let the sheet close;
    // OK and Cancel commands of the page itself are swallowed.
    bool dialogProc(QEvent* event) override;

    // The sheet the page is in while the sheet is open.
    PropertySheet* sheet() const { return sheet_; }
    void setSheet(PropertySheet* sheet) { sheet_ = sheet; }

private:
    PropertySheet* sheet_ = nullptr;
};

struct PageEntry {
    PropertyPage* page;
    DialogTemplate templ;
    bool hasHelp = true;
    QString headerTitle;
    QString headerSubtitle;
};

// The pages of one sheet, in order.
struct PageList {
    static constexpr size_t kMaxPages = 32;
    std::vector<PageEntry> pages;
};

// Appends a settings page that has help. False when the list is full.
bool addSettingsPage(PageList& list, PropertyPage& page, DialogTemplate templ);

}  // namespace aircaster
