#pragma once
// Helpers of the settings pages' tests: a machine of their own (settings, folders), services
// that record what the pages ask of the system, and the sheet run while a test drives it.
#include <QAbstractButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <string>
#include <vector>

#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "ui/property_sheet.h"
#include "ui/settings_sheet.h"
#include "ui/ui_test_support.h"

namespace aircaster::test {

// What the pages asked of the system.
struct ServiceCalls {
    StartupChoice startup{true, 2};  // what readStartup answers
    std::vector<StartupChoice> applied;
    std::vector<std::string> devices{"[Default Sound In]", "USB Microphone", "Line In"};
    int mixerOpened = 0;
    std::vector<std::string> helpOpened;
};

inline SettingsServices recordingServices(ServiceCalls& calls) {
    SettingsServices s;
    s.readStartup = [&calls] { return calls.startup; };
    s.applyStartup = [&calls](StartupChoice c) { calls.applied.push_back(c); };
    s.deviceName = [&calls](int device) {
        if (device <= 0) return calls.devices.front();
        return static_cast<size_t>(device) < calls.devices.size() ? calls.devices[device]
                                                                  : std::string();
    };
    s.deviceCount = [&calls] { return static_cast<int>(calls.devices.size()) - 1; };
    s.openMixer = [&calls] { ++calls.mixerOpened; };
    s.openHelp = [&calls](const std::string& page) { calls.helpOpened.push_back(page); };
    return s;
}

// Clicks a check box or radio button on its indicator, where a user clicks: a button stretched
// across its row takes no click at its centre.
inline void clickIndicator(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const auto element = dynamic_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonIndicator
                                                             : QStyle::SE_CheckBoxIndicator;
    const QRect indicator = button->style()->subElementRect(element, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Replaces the text of an edit box by typing, as a user does.
inline void typeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Runs a modal dialog while `drive` acts on it; whether it ended with OK. A dialog the test
// left open is closed after it.
inline bool runDriven(QDialog& dialog, const std::function<void(QDialog*)>& drive) {
    onNextModal([&](QWidget* modal) {
        drive(static_cast<QDialog*>(modal));
        if (modal->isVisible()) static_cast<QDialog*>(modal)->done(0);
    });
    return dialog.exec() == QDialog::Accepted;
}

// A test's own machine and the sheet with recording services.
struct SheetFixture {
    testing::ScopedAircasterRoot root;
    ServiceCalls calls;
    SettingsSheet sheet{recordingServices(calls)};

    // Runs the sheet while `drive` acts on it; whether it closed with OK.
    bool run(const std::function<void(PropertySheet*)>& drive) {
        onNextModal([&](QWidget* modal) {
            auto* shown = dynamic_cast<PropertySheet*>(modal);
            drive(shown);
            // A test that stopped half-way leaves no sheet open behind it.
            if (shown && shown->isVisible()) shown->done(0);
        });
        return sheet.run(nullptr);
    }
};

}  // namespace aircaster::test
