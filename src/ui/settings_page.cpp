/*
 * Sets a page's tab title and reports a bad field, bringing the page forward first so that the
 * balloon's control is visible.
 */
#include "ui/settings_page.h"

#include "ui/balloon.h"
#include "ui/property_sheet.h"

namespace aircaster {

SettingsPage::SettingsPage(const QString& title, QWidget* parent) : QWidget(parent) {
    setWindowTitle(title);
}

void SettingsPage::showFieldError(QWidget* control, const QString& text) {
    if (sheet_) sheet_->showPage(this);
    showBalloon(control, text);
}

}  // namespace aircaster
