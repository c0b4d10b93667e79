#pragma once
// Helpers for driving windows in tests: message boxes answered by a timer that finds the
// active modal window, clicks where a user clicks, waits that keep the event loop turning, the
// check that a font really has the glyphs of a text; and for the settings pages, services that
// record what the pages ask of the system and the sheet run while a test drives it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"
#include "ui/property_sheet.h"
#include "ui/settings_sheet.h"

namespace aircaster::test {

// The shared wait, keeping the event loop turning until `done` holds or `timeoutMs` passed;
// whether it held.
inline bool waitTurningEvents(const std::function<bool()>& done, int timeoutMs = 5000) {
    return testing::waitUntil(done, timeoutMs, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    });
}

// The widget named `name` inside `root`; a test that looks for a widget that is not there
// fails.
template <class W = QWidget>
W* find(const QObject* root, const char* name) {
    W* found = root ? root->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(found, nullptr) << "no widget named " << name;
    return found;
}

// A message box seen by a BoxAnswerer.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
};

// Answers every message box that becomes the active modal window, in turn with the buttons
// given (the last one repeats), and records what each said.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers)
        : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    const std::vector<SeenBox>& seen() const { return seen_; }

private:
    void poll() {
        auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last_) return;
        last_ = box;
        seen_.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
        const size_t i = std::min(seen_.size() - 1, answers_.size() - 1);
        if (QAbstractButton* button = box->button(answers_[i])) {
            button->click();
        } else {
            box->reject();
        }
    }

    std::vector<QMessageBox::StandardButton> answers_;
    std::vector<SeenBox> seen_;
    // Cleared when the box goes, so a new box made at the same address is answered too.
    QPointer<QMessageBox> last_;
    QTimer timer_;
};

// Calls `action` on the next active modal window other than the ones open now.
inline void onNextModal(std::function<void(QWidget*)> action, int timeoutMs = 5000) {
    auto* timer = new QTimer;
    QWidget* before = QApplication::activeModalWidget();
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, before, clock, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && modal != before && modal->isVisible();
        if (!found && clock->elapsed() < timeoutMs) return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (found) action(modal);
    });
    timer->start(10);
}

inline void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// A check box stretched across its row takes clicks only on its box and text: click the box.
inline void clickCheckBox(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Whether every character of `text` other than blanks has a glyph in `font`: a font without
// them draws boxes that a pixel check would take for text.
inline bool fontHasGlyphs(const QFont& font, const QString& text) {
    QFontMetrics metrics(font);
    for (QChar c : text) {
        if (c.isSpace()) continue;
        if (!metrics.inFont(c)) return false;
    }
    return true;
}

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
