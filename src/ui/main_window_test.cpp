/*
 * Drives the main window through its menus, keys, tray and posted events, and checks what it asked
 * for and what it drew. WindowFixture points the settings, the log folder, the log display and the
 * document opener at itself, then has DesktopWindow create the window with a FakeHost. Commands
 * therefore end in two records, the host's calls and the opened targets, which tests compare as
 * whole ordered lists. Start-up already adds to both: "firewall" and "start" are expected first
 * among the calls, and tests that count openings clear `opened` beforehand. The placement tests go
 * through the stored settings, and the screenshot tests count pixels in grabbed images.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <vector>

#include "core/activity_log.h"
#include "core/folders.h"
#include "core/settings.h"
#include "recordings/example_recording.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "ui/about_box.h"
#include "ui/art_window.h"
#include "ui/desktop_host.h"
#include "ui/desktop_window.h"
#include "ui/gradient_tool_bar.h"
#include "ui/log_view.h"
#include "ui/log_view_window.h"
#include "ui/main_actions.h"
#include "ui/main_commands.h"
#include "ui/open_pages.h"
#include "ui/pictures.h"
#include "ui/shell_open.h"
#include "ui/tray_icon.h"
#include "ui/ui_test_support.h"
#include "ui/window_placement.h"

namespace aircaster {
namespace {

using Calls = std::vector<std::string>;

// Notes the name of a call instead of doing its work, so no engine or service runs. Comparing the
// whole list checks the order and also that nothing else was called.
class FakeHost : public DesktopHost {
public:
    Calls calls;
    void confirmFirewall() override { calls.push_back("firewall"); }
    void startEngine() override { calls.push_back("start"); }
    void applySettings() override { calls.push_back("apply"); }
    void stopEngine() override { calls.push_back("stop"); }
    void stopService() override { calls.push_back("stop service"); }
    void showSettings(QWidget* owner) override {
        calls.push_back("settings");
        // Kept so that a test can check that the sheet would belong to the main window.
        settingsOwner = owner;
    }
    void checkForUpdate(QWidget*) override { calls.push_back("update check"); }
    void periodicChecks(QWidget*) override { calls.push_back("periodic checks"); }
    void mainWindowGone() override { calls.push_back("gone"); }
    QWidget* settingsOwner = nullptr;
};

// A main window as the desktop start makes it, in a settings root of its own.
struct WindowFixture {
    // Declared first, so it is destroyed last: whatever the window stores while it goes away still
    // lands in this root.
    testing::ScopedAircasterRoot root;
    testing::TempFolder logs;
    FakeHost host;
    LogView logView;
    std::vector<std::string> opened;
    std::unique_ptr<DesktopWindow> main;

    // With `create` false a test can write settings before the window first reads them, then call
    // make() itself.
    explicit WindowFixture(bool create = true) {
        setLogFolderForTesting(logs.path());
        setLogDisplay(&logView);
        // The opener holds `this`, so it must not outlive the fixture. It notes the target and
        // answers true, and no browser or file manager starts.
        setDocumentOpenerForTesting([this](const std::string& target) {
            opened.push_back(target);
            return true;
        });
        if (create) make(false);
    }
    ~WindowFixture() {
        // The window goes first, while the log display and the opener it may use are still set.
        // The hooks are then taken back before the members they point to are destroyed.
        main.reset();
        setLogDisplay(nullptr);
        setDocumentOpenerForTesting({});
        setLogFolderForTesting("");
        // Splash windows and boxes still open belong to the test.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) w->close();
        }
    }
    void make(bool hidden) {
        // The new DesktopWindow is built before the assignment drops an old one. A test that
        // starts twice calls main.reset() first, so that the two do not overlap.
        main = std::make_unique<DesktopWindow>(logView, host);
        main->create(hidden);
        // The splash is the active window of the off-screen platform while it shows; the
        // keyboard tests want the main window's.
        splashShown = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* art = dynamic_cast<ArtWindow*>(w); art && art->isVisible()) {
                // Only art in splash mode whose parent is the main window counts. The flag stays
                // true once set, whatever other art windows the loop meets.
                splashShown |= !art->aboutMode() && art->parentWidget() == window();
                art->close();
            }
        }
    }
    bool splashShown = false;
    // Needs a created `main`. The result turns null once the window has ended, which the exit
    // tests wait for.
    MainWindow* window() { return main->window(); }
    std::vector<std::string> logMessages() {
        std::vector<std::string> out;
        for (const auto& e : logView.entries()) out.push_back(e.message);
        return out;
    }
    // Looks one level deep, so submenus are not searched, and each entry of the menu bar must have
    // a menu. The text must match exactly, with the & of the mnemonic and the tab before the
    // shortcut. No match gives null, and the callers use the result unchecked, so a renamed entry
    // has to be renamed in the tests too.
    QAction* menuAction(const QString& text) {
        for (QAction* menu : window()->menuBar()->actions()) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == text) return action;
            }
        }
        return nullptr;
    }
};

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(MainWindow, StartsTheEngineAfterTheFirewallAndLogsItsRun) {
    WindowFixture f;
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start"}));
    EXPECT_TRUE(f.window()->isVisible());
    EXPECT_EQ(f.window()->windowTitle(), "Aircaster");
    EXPECT_TRUE(contains(f.logMessages(), "Aircaster Run"));
    EXPECT_EQ(test::find<QStatusBar>(f.window(), "statusBar")->currentMessage(), kStatusText);
    EXPECT_EQ(f.logView.scrollPosition(), 0);
    EXPECT_NE(f.window()->trayIcon(), nullptr);
    EXPECT_EQ(f.window()->trayIcon()->toolTip(), "Aircaster");
}

TEST(MainWindow, TheFirstStartPlacesTheExampleAndOpensTheConnectPageOnce) {
    WindowFixture f(false);
    // Written before the first start, so the opened address shows that the port comes from the
    // settings and is not fixed.
    writeInt(setting::kServerPort, 8123);
    f.make(false);
    EXPECT_EQ(f.opened, (std::vector<std::string>{"http://localhost:8123"}));
    for (const char* folder : {"High", "Low"}) {
        const std::string path = joinPath(sharedSubfolder(folder), kExampleRecordingName);
        // The size limit tells a real recording from an empty or cut-off file.
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << folder;
    }
    EXPECT_TRUE(readBool(setting::kInstalled));
    // The second start uses the same settings root, where kInstalled is now true. `opened` is
    // cleared in between, so anything in it afterwards would come from the second start.
    f.main.reset();
    f.opened.clear();
    f.make(false);
    EXPECT_TRUE(f.opened.empty());
}

TEST(MainWindow, CloseHidesToTheTrayAndATrayClickBringsItBack) {
    WindowFixture f;
    // closeEvent hides the window and ignores the event, so the object and its tray icon must
    // still be there afterwards.
    f.window()->close();
    EXPECT_FALSE(f.window()->isVisible());
    ASSERT_NE(f.main->window(), nullptr);
    ASSERT_NE(f.window()->trayIcon(), nullptr);
    // Emitting the icon's signal takes the place of a click, so the test needs no real system
    // tray.
    emit f.window()->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.window()->isVisible());
    // Escape and Enter do nothing.
    QTest::keyClick(f.window(), Qt::Key_Escape);
    QTest::keyClick(f.window(), Qt::Key_Return);
    EXPECT_TRUE(f.window()->isVisible());
    // Bringing the window up runs the automatic update check (once it has been drawn).
    EXPECT_TRUE(test::waitTurningEvents([&] { return f.host.calls.size() == 3; }));
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start", "periodic checks"}));
}

TEST(MainWindow, ExitAnsweredYesHidesAndTheLogKeepsFilling) {
    WindowFixture f;
    // The answerer must exist before the trigger: the question is modal, and the code after
    // trigger() runs only once it has been answered.
    test::BoxAnswerer answerer({QMessageBox::Yes});
    f.menuAction("E&xit (Stop Server)\tAlt+F4")->trigger();
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, kStopTitle);
    EXPECT_EQ(answerer.seen()[0].text, kStopQuestion);
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Question);
    EXPECT_FALSE(f.window()->isVisible());
    // Counted after the window has hidden, so the one extra entry shows that the log view still
    // takes messages without a visible window.
    const size_t before = f.logView.entries().size();
    logMessage("Streaming Aircaster Live 1 (56 kpbs)", false);
    EXPECT_EQ(f.logView.entries().size(), before + 1);
    // No "stop service" and no "stop": Yes leaves the engine running.
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start"}));
}

TEST(MainWindow, ExitAnsweredCancelDoesNothing) {
    WindowFixture f;
    test::BoxAnswerer answerer({QMessageBox::Cancel});
    f.menuAction("E&xit (Stop Server)\tAlt+F4")->trigger();
    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_TRUE(f.window()->isVisible());
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start"}));
}

TEST(MainWindow, ExitAnsweredNoStopsTheServiceClosesAndStoresThePlacement) {
    WindowFixture f;
    // Distinct numbers, so that a mix-up of two stored values would show below.
    f.window()->setGeometry(120, 130, 640, 380);
    test::BoxAnswerer answerer({QMessageBox::No});
    f.menuAction("E&xit (Stop Server)\tAlt+F4")->trigger();
    // The window is destroyed by deleteLater, so the event loop has to turn before window()
    // becomes null.
    ASSERT_TRUE(test::waitTurningEvents([&] { return f.main->window() == nullptr; }));
    // The service is asked to stop first, then the host hears that the window is gone, and the
    // engine is stopped last.
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start", "stop service", "gone", "stop"}));
    EXPECT_TRUE(contains(f.logMessages(), "Aircaster Exit"));
    // The fallback of -1 differs from the expected values, so a value that was not stored cannot
    // pass for a stored one.
    EXPECT_EQ(readWindowSetting("X", -1), 120);
    EXPECT_EQ(readWindowSetting("Y", -1), 130);
    EXPECT_EQ(readWindowSetting("Width", -1), 640);
    EXPECT_EQ(readWindowSetting("Height", -1), 380);
    EXPECT_EQ(readWindowSetting("Maximized", -1), 0);
}

TEST(MainWindow, ASecondStartShowsTheHiddenWindow) {
    WindowFixture f(false);
    // Created hidden, so only the show request can make the window visible.
    f.make(true);
    EXPECT_FALSE(f.window()->isVisible());
    EXPECT_TRUE(f.splashShown);  // at every start, hidden ones included
    // postEvent takes ownership of the event, which must therefore come from new.
    // MainWindow::event handles it when the loop turns, hence the wait.
    QCoreApplication::postEvent(f.window(), new ShowRequestEvent(0));
    EXPECT_TRUE(test::waitTurningEvents([&] { return f.window()->isVisible(); }));
    // The exit request of an installer destroys it.
    QCoreApplication::postEvent(f.window(), new ExitRequestEvent);
    EXPECT_TRUE(test::waitTurningEvents([&] { return f.main->window() == nullptr; }));
}

TEST(MainWindow, CtrlSOpensTheSettingsAlsoFromTheLogViewAndCtrlCTheConnectPage) {
    WindowFixture f;
    // The first start in a fresh root has already opened the connect page. Without clearing, that
    // entry would come before the one Ctrl+C adds.
    f.opened.clear();
    f.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window()));
    LogViewWindow* log = f.window()->logViewWindow();
    // The keys go to the log view and not to the window, to show that the shortcuts work while a
    // child has the focus.
    log->setFocus();
    ASSERT_TRUE(test::waitTurningEvents([&] { return log->hasFocus(); }));
    // Ctrl+Shift+S and a plain S must not count as Ctrl+S, so the calls stay as they were.
    QTest::keyClick(log, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(log, Qt::Key_S);
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start"}));
    QTest::keyClick(log, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start", "settings"}));
    EXPECT_EQ(f.host.settingsOwner, f.window());
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    // No port was written in this root, so the address carries the default, 85.
    EXPECT_EQ(f.opened, (std::vector<std::string>{"http://localhost:85"}));
}

// A modal window over the main window keeps its keys: Ctrl+C copies in its field, and neither
// Ctrl+S nor Ctrl+C reaches the main window's commands.
TEST(MainWindow, AModalWindowKeepsCtrlSAndCtrlC) {
    WindowFixture f;
    f.opened.clear();
    // Declared after the fixture and so destroyed before it. The main window, its parent, would
    // otherwise delete a dialog that lives on the stack.
    QDialog modal(f.window());
    auto* field = new QLineEdit("radio.example.org", &modal);
    (new QVBoxLayout(&modal))->addWidget(field);
    QString copied;
    // Set up before exec(), which blocks: the key presses have to come from inside the dialog's
    // own event loop.
    test::onNextModal([&](QWidget* shown) {
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        // Ends exec(); without it the test would not go on.
        modal.reject();
    });
    modal.exec();
    EXPECT_EQ(copied, "radio.example.org");
    EXPECT_TRUE(f.opened.empty());
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start"}));
}

TEST(MainWindow, MenuCommandsAndHelp) {
    WindowFixture f;
    f.opened.clear();
    f.menuAction("View Logs")->trigger();
    f.menuAction("&Help Contents \tF1")->trigger();
    f.menuAction("Connect\tCtrl+C")->trigger();
    f.menuAction("Settings...\tCtrl+S")->trigger();
    f.menuAction("Check for Software Version Update")->trigger();
    f.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window()));
    // F1 as a key press, after the menu entry was triggered above: this is why the index page
    // appears twice in the expected list.
    QTest::keyClick(f.window()->logViewWindow(), Qt::Key_F1);
    // The order is that of the commands above: log folder, help, connect page, then help again by
    // key. Settings and the update check go to the host and open no document.
    EXPECT_EQ(f.opened, (std::vector<std::string>{logFolder(), helpPagePath("index"),
                                                  "http://localhost:85", helpPagePath("index")}));
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start", "settings", "update check"}));
    f.menuAction("Close to Tray")->trigger();
    EXPECT_FALSE(f.window()->isVisible());
}

TEST(MainWindow, ToolbarButtonsTooltipsAndGradient) {
    WindowFixture f;
    QToolBar* toolbar = f.window()->toolbar();
    const auto actions = toolbar->actions();
    ASSERT_EQ(actions.size(), 3);
    const char* texts[] = {"Connect", "Settings", "Help"};
    const char* tips[] = {"Connect on this local computer (for testing)",
                          "Adjust settings and options (Ctrl+S)", "Open Help Documentation (F1)"};
    // The order of the buttons matters: the clicks below pick them by index.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->text(), texts[i]);
        EXPECT_EQ(actions[i]->toolTip(), tips[i]);
        EXPECT_FALSE(actions[i]->icon().isNull());
    }
    f.opened.clear();
    test::click(toolbar->widgetForAction(actions[0]));
    test::click(toolbar->widgetForAction(actions[1]));
    test::click(toolbar->widgetForAction(actions[2]));
    // The Settings button in the middle leaves no entry here; it shows up among the host's calls.
    EXPECT_EQ(f.opened, (std::vector<std::string>{"http://localhost:85", helpPagePath("index")}));
    EXPECT_EQ(f.host.calls, (Calls{"firewall", "start", "settings"}));

    const QImage background = f.window()->toolbar()->background().toImage();
    ASSERT_FALSE(background.isNull());
    // The gradient is a picture as large as the toolbar, so the pixels read below are its real
    // first and last rows.
    EXPECT_EQ(background.size(), toolbar->size());
    const QColor face = toolbar->palette().color(QPalette::Button);
    const QColor top = background.pixelColor(0, 0);
    const QColor bottom = background.pixelColor(0, background.height() - 1);
    // The top row is the button colour times 1.1, capped at 255: a red of 200 gives 220, and 240
    // would give 264 and so becomes 255.
    EXPECT_EQ(top.red(), std::min(255, static_cast<int>(face.red() * 1.1)));
    // The factor falls from 1.1 to 0.87 over the height, a span of 0.23, and the last row may
    // still be one step short of the end. One step plus 1 for rounding is allowed: with red 200
    // and a height of 40, that is 174 give or take 2.15.
    EXPECT_NEAR(bottom.red(), face.red() * 0.87, face.red() * 0.23 / background.height() + 1);
    EXPECT_GT(top.green(), bottom.green());
}

TEST(MainWindow, LayoutAndMinimumSize) {
    WindowFixture f;
    // Smaller than the minimum both ways, so the window must come out at least 228 by 225.
    f.window()->resize(100, 100);
    EXPECT_GE(f.window()->width(), kMinWindowWidth);
    EXPECT_GE(f.window()->height(), kMinWindowHeight);
    f.window()->resize(600, 400);
    QCoreApplication::processEvents();
    QWidget* status = test::find(f.window(), "statusBar");
    LogViewWindow* log = f.window()->logViewWindow();
    // QRect::bottom() is top + height - 1, so a window 400 high ends at row 399. The + 1 in the
    // checks below has the same reason: the toolbar, log view and status bar touch without gap or
    // overlap.
    EXPECT_EQ(status->geometry().bottom(), 399);
    EXPECT_EQ(status->width(), 600);
    EXPECT_EQ(log->geometry().top(), f.window()->toolbar()->geometry().bottom() + 1);
    EXPECT_EQ(log->geometry().bottom() + 1, status->geometry().top());
    EXPECT_EQ(log->width(), 600);
}

TEST(MainWindow, TrayMenuOpensClosesToTrayAndExits) {
    WindowFixture f;
    QStringList texts;
    QString defaultText;
    // Set up before the menu opens, because the menu holds up the code below until it closes. The
    // timer fires inside the menu's event loop, copies what it shows, triggers one entry and
    // closes it.
    QTimer::singleShot(50, [&] {
        auto* menu = dynamic_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
        defaultText = menu->defaultAction() ? menu->defaultAction()->text() : "";
        for (QAction* a : menu->actions()) {
            if (a->text() == "Close to Tray") a->trigger();
        }
        menu->close();
    });
    // By the time this returns the timer has filled `texts` and `defaultText`.
    emit f.window()->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(texts, (QStringList{"&Open Aircaster", "-", "Close to Tray", "E&xit (Stop Server)"}));
    EXPECT_EQ(defaultText, "&Open Aircaster");
    EXPECT_FALSE(f.window()->isVisible());
}

TEST(WindowPlacement, StoredValuesComeBackAndAnEqualHeightOnePixelTaller) {
    testing::ScopedAircasterRoot root;
    const QRect current(10, 20, 500, 300);
    // Nothing is stored yet, so the current geometry comes back. Its height equals the current one
    // and is made one pixel taller, 300 to 301.
    StoredPlacement p = readPlacement(current);
    EXPECT_EQ(p.normal, QRect(10, 20, 500, 301));
    EXPECT_FALSE(p.maximized);
    writeWindowSetting("X", 40);
    writeWindowSetting("Y", 50);
    writeWindowSetting("Width", 700);
    writeWindowSetting("Height", 420);
    writeValue(SettingsRoot::User, settingsKeyPath("MainWindow"), "Maximized", "yes");
    p = readPlacement(current);
    // The stored height of 420 differs from the current 300, so it comes back unchanged.
    EXPECT_EQ(p.normal, QRect(40, 50, 700, 420));
    EXPECT_TRUE(p.maximized);
    // Text that starts with a digit but is not a plain number: "yes" above counts as maximised,
    // "0x" does not.
    writeValue(SettingsRoot::User, settingsKeyPath("MainWindow"), "Maximized", "0x");
    EXPECT_FALSE(readPlacement(current).maximized);
}

TEST(WindowPlacement, ValuesOfAnyBytesAreReadWithoutHarm) {
    // Empty text, words, numbers at and beyond the ends of a 32-bit int, an exponent and padded
    // digits: what a settings value can hold when something else wrote it.
    const std::vector<std::string> values = {
        "",    "abc", "-99999999999999", "99999999999", "2147483647", "-2147483648", "\x01\xff\xfe",
        "1e9", " 12 "};
    for (const std::string& value : values) {
        // A fixture for each value gives each its own settings root, and the window is made only
        // after the five values are written.
        WindowFixture f(false);
        for (const char* key : {"X", "Y", "Width", "Height", "Maximized"}) {
            writeValue(SettingsRoot::User, settingsKeyPath("MainWindow"), key, value);
        }
        f.make(false);
        const QRect geometry = f.window()->geometry();
        EXPECT_GE(geometry.width(), kMinWindowWidth) << value;
        // A huge stored width, such as 2147483647, has to be cut down before it reaches the
        // window.
        EXPECT_LE(geometry.width(), 32767) << value;
        bool onScreen = false;
        for (QScreen* screen : QGuiApplication::screens()) {
            // Sharing one pixel with the free area of one screen is enough; the window need not
            // lie wholly inside it.
            onScreen |= screen->availableGeometry().intersects(geometry);
        }
        EXPECT_TRUE(onScreen) << value;
    }
}

// Whether `area` of `image` holds pixels close to `colour`: rendered text, not an empty box.
int pixelsNear(const QImage& image, QRect area, QColor colour, int tolerance) {
    int count = 0;
    // Both loops include the last row and column, as bottom() and right() of a QRect still belong
    // to it. The area has to lie inside the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences. Around 240, 240, 240 with
            // a tolerance of 60, the pixel 220, 220, 220 is exactly 60 away and counts; 219, 220,
            // 220 is 61 away and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance) {
                ++count;
            }
        }
    }
    return count;
}

TEST(Screenshot, MainWindowWithAFilledLogView) {
    WindowFixture f;
    f.window()->resize(640, 420);
    const std::vector<std::string> lines = {
        "Starting audio input", "Starting web server", "Streaming Aircaster Live 1 (56 kpbs)",
        "Serving file: Aircaster Recording Example.mp3", "Streaming Aircaster Live 1 stopped"};
    // The five texts repeat eight times, enough lines to cover the log area with text.
    for (int i = 0; i < 40; ++i) logMessage(lines[i % lines.size()], false);
    // Logged last and as an error, so that the bottom line is the red one looked for below.
    logMessage("Invalid file request missing.mp3", true);
    QCoreApplication::processEvents();
    const QImage shot = f.window()->grab().toImage();
    // The picture is saved only when the variable is set; the checks run either way.
    if (const char* dir = getenv("AIRCASTER_SCREENSHOT_DIR"))
        shot.save(QString(dir) + "/main_window.png");

    // Every text drawn has its glyphs in the fonts that draw it.
    LogViewWindow* log = f.window()->logViewWindow();
    const QFont logFont = f.logView.paintFont();
    for (const auto& line : lines)
        EXPECT_TRUE(test::fontHasGlyphs(logFont, QString::fromStdString(line))) << line;
    EXPECT_TRUE(test::fontHasGlyphs(logFont, "12:34:56"));
    EXPECT_TRUE(test::fontHasGlyphs(f.window()->font(), kStatusText));
    for (QAction* a : f.window()->toolbar()->actions())
        EXPECT_TRUE(test::fontHasGlyphs(f.window()->font(), a->text()));

    // The log view is full of light text on its dark ground, and its last line is red.
    const QRect logArea = log->geometry();
    const QRect logText(logArea.left() + 60, logArea.top() + 2, logArea.width() - 80,
                        logArea.height() - 6);
    EXPECT_GT(pixelsNear(shot, logText, QColor(240, 240, 240), 60), 200);
    // Asserted and not just expected, because back() on an empty list is undefined.
    ASSERT_FALSE(f.logView.lastPaint().empty());
    const auto& last = f.logView.lastPaint().back();
    EXPECT_EQ(last.message, "Invalid file request missing.mp3");
    // The line's `top` counts from the log view's own upper edge, while the picture is of the
    // whole window, so the view's offset is added.
    const QRect lastLine(logArea.left() + 60, logArea.top() + last.top, 300, LogView::kLineHeight);
    EXPECT_GT(pixelsNear(shot, lastLine, QColor(246, 40, 80), 90), 10);
    // The status bar and the toolbar carry dark text on a light ground.
    const QRect status = test::find(f.window(), "statusBar")->geometry();
    // Black with a wide tolerance also takes in the softened edges of letters: 66, 66, 66 is 198
    // away and counts.
    EXPECT_GT(pixelsNear(shot, status, QColor(0, 0, 0), 200), 20);
    const QRect toolbar = f.window()->toolbar()->geometry();
    EXPECT_GT(pixelsNear(shot, toolbar, QColor(0, 0, 0), 200), 20);
}

TEST(Screenshot, AboutBoxArtAndButton) {
    WindowFixture f;
    QImage shot;
    QRect art;
    QRect ok;
    QSize client;
    // The box exists only while the modal call runs, so its measurements and picture are copied
    // out here, before the click on OK closes it.
    test::onNextModal([&](QWidget* modal) {
        auto* box = static_cast<QDialog*>(modal);
        art = test::find(box, "aboutArt")->geometry();
        ok = test::find(box, "ok")->geometry();
        client = box->size();
        shot = box->grab().toImage();
        test::click(test::find(box, "ok"));
    });
    f.menuAction("About Aircaster...")->trigger();
    if (const char* dir = getenv("AIRCASTER_SCREENSHOT_DIR"))
        shot.save(QString(dir) + "/about.png");
    const QImage& banner = bannerImage();
    ASSERT_EQ(banner.size(), QSize(400, 120));
    // Ten vertical dialog units, each an eighth of the font's height: a font 16 high gives 20.
    const int tenUnits = QFontMetrics(QApplication::font()).height() * 10 / 8;
    EXPECT_EQ(art, QRect(0, 0, 400, 120 + kArtTextHeight));
    // The button starts 106 from the right edge and is 100 wide, which leaves 6 beside it. With a
    // font height of 16 it spans 216 to 245 in a box 252 high, which leaves 7 below.
    EXPECT_EQ(ok, QRect(400 - 106, 120 + 96, 100, tenUnits + 9));
    EXPECT_EQ(client, QSize(400, 120 + 103 + tenUnits + 9));
    ASSERT_FALSE(shot.isNull());
    // The banner is drawn, and below it the name, the version and the distributor in black.
    EXPECT_EQ(shot.pixelColor(200, 60).rgb() == QColor(Qt::white).rgb(), false);
    for (bool bold : {true, false}) {
        const QFont font = ArtWindow::artFont(bold);
        EXPECT_TRUE(test::fontHasGlyphs(font, kProgramName));
        EXPECT_TRUE(test::fontHasGlyphs(font, kVersionText));
        EXPECT_TRUE(test::fontHasGlyphs(font, kDistributorText));
    }
    // Both areas start at row 121, just under the 120 rows of the banner, one at the left and one
    // at the right, so text missing on one side is noticed.
    EXPECT_GT(pixelsNear(shot, QRect(2, 121, 150, 32), QColor(0, 0, 0), 120), 40);
    EXPECT_GT(pixelsNear(shot, QRect(250, 121, 146, 32), QColor(0, 0, 0), 120), 20);
    // About mode closes the art with a black line.
    EXPECT_EQ(shot.pixelColor(200, art.bottom()), QColor(Qt::black));
}

TEST(Splash, GoesAtAClick) {
    WindowFixture f;
    // A plain owner, so this splash is not the one that make() has already closed.
    QWidget owner;
    // QPointer becomes null when the splash is deleted. The wait at the end relies on this to tell
    // a destroyed splash from a hidden one.
    QPointer<ArtWindow> splash = showSplash(&owner);
    ASSERT_TRUE(splash);
    const QImage& banner = bannerImage();
    // In splash mode the window is 4 pixels wider than the banner; the about box above has the art
    // at exactly the banner's width.
    EXPECT_EQ(splash->size(), QSize(banner.width() + 4, banner.height() + kArtTextHeight));
    EXPECT_FALSE(splash->aboutMode());
    test::click(splash);
    EXPECT_TRUE(test::waitTurningEvents([&] { return !splash; }));
}

}  // namespace
}  // namespace aircaster
