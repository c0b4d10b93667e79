#pragma once
// The About box: the art in About mode and an OK button.
#include "ui/dialog.h"

namespace aircaster {

constexpr int kIdAboutArt = 999;

class AboutBox : public Dialog {
public:
    // Places the art and the OK button below it, and sizes the box around them.
    void onInit() override;
};

// Shows the About box modally, owned by `owner`.
void showAboutBox(QWidget* owner);
// The About box's template (caption "Aircaster", the art, OK).
void aboutBoxTemplate(DialogWindow& window);

}  // namespace aircaster
