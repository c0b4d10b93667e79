/*
 * Runs the Live page inside a settings sheet, and its stream dialog alone, against settings
 * written beforehand, then checks rows, selection, balloons and stored values. A click that opens
 * a modal dialog does not return until the dialog closes, so the callback that answers it is
 * registered before the click. What the callbacks see is copied into locals and mostly checked
 * once the run is over. Rows count from 0 while the settings' keys count from 1, so row 0 belongs
 * to `nameKey(1)`.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "core/settings.h"
#include "ui/balloon.h"
#include "ui/live_page.h"
#include "ui/stream_input_dialog.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

using test::SheetFixture;

constexpr int kLivePageIndex = 1;

std::string nameKey(int source) {
    return setting::numberedKey(setting::kLiveNamePrefix, source);
}
std::string deviceKey(int source) {
    return setting::numberedKey(setting::kLiveDevicePrefix, source);
}

// The rows of the source list, "name|device" each.
std::vector<std::string> rows(LivePage& page) {
    // Reads the widget and not the settings, so a list that was not filled again after a change is
    // noticed.
    std::vector<std::string> out;
    auto* list = test::find<QTreeWidget>(&page, "sourceList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        out.push_back(item->text(0).toStdString() + "|" + item->text(1).toStdString());
    }
    return out;
}

// Collects all selected rows, so a second selected row would fail the comparison as well.
std::vector<int> selected(LivePage& page) {
    std::vector<int> out;
    auto* list = test::find<QTreeWidget>(&page, "sourceList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->isSelected()) out.push_back(i);
    }
    return out;
}

// What a Stream Input Settings dialog showed, and how it was answered.
struct SeenDialog {
    // Stays false when no dialog came up, which tells that case from a dialog with empty fields.
    bool shown = false;
    QString title, name, device;
};

// Acts on the next modal dialog as a Stream Input Settings dialog.
void onNextDialog(SeenDialog& seen, std::function<void(QDialog*)> act, int timeoutMs = 5000) {
    // `act` is copied because it runs after this function has returned. `seen` is held by
    // reference, so the caller has to keep it alive until then.
    test::onNextModal(
        [&seen, act](QWidget* modal) {
            auto* window = dynamic_cast<QDialog*>(modal);
            seen.shown = true;
            seen.title = modal->windowTitle();
            if (window) {
                // The fields are read before `act` can type into them, so `seen` holds what the
                // dialog opened with.
                seen.name = test::find<QLineEdit>(window, "streamName")->text();
                seen.device = test::find<QComboBox>(window, "soundInDevice")->currentText();
                act(window);
            }
            // Ends a dialog that `act` left open, with 0 as for a rejected one; otherwise the
            // click that opened it would not return.
            if (modal->isVisible()) static_cast<QDialog*>(modal)->done(0);
        },
        timeoutMs);
}

// Whether a dialog comes up while `act` runs (waiting a little past it for one).
bool dialogComesUp(const std::function<void()>& act) {
    // The 700 ms wait is longer than the 500 ms timeout given to the watcher, which matters
    // because the watcher refers to the local `seen`.
    SeenDialog seen;
    onNextDialog(
        seen, [](QDialog*) {}, 500);
    act();
    test::waitTurningEvents([&] { return seen.shown; }, 700);
    return seen.shown;
}

TEST(LivePage, ListsTheCountedSources) {
    struct Case {
        int sources;
        size_t rows;
    };
    // Above 8 and negative count as 8, as the engine counts them.
    const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {8, 8}, {20, 8}, {-1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        // A new fixture for each case, with the settings written before the sheet runs, because
        // the page reads them when it is loaded.
        SheetFixture f;
        writeInt(setting::kLiveSources, c.sources);
        // Source 1 has nothing stored and shows the defaults, source 2 has its own name and a
        // known device, and source 3 names a device that does not exist.
        writeText(setting::kLiveSection, nameKey(2), "Studio");
        writeInt(setting::kLiveSection, deviceKey(2), 1);
        writeInt(setting::kLiveSection, deviceKey(3), 9);
        LivePage& page = f.sheet.live();
        f.run([&](PropertySheet* sheet) {
            sheet->setCurrentIndex(kLivePageIndex);
            const std::vector<std::string> shown = rows(page);
            // A wrong number of rows leaves the lambda here, before the rows are indexed below.
            ASSERT_EQ(shown.size(), c.rows);
            if (c.rows >= 3) {
                EXPECT_EQ(shown[0], "Aircaster Live 1|[Default Sound In]");
                EXPECT_EQ(shown[1], "Studio|USB Microphone");
                EXPECT_EQ(shown[2], "Aircaster Live 3|");  // a device that is not there
            }
            // The last row is selected.
            if (c.rows > 0) {
                EXPECT_EQ(selected(page), std::vector<int>{int(c.rows) - 1});
            }
        });
    }
}

TEST(LivePage, IncreaseOpensTheDialogForTheNextSource) {
    struct Case {
        int sources;
        bool ok;
        int sourcesAfter;
        QString nameShown;
    };
    // The first case reaches the limit of 8 and the second starts from an empty list. The third
    // cancels: the dialog offers the name of source 3, but the number stays 2.
    const Case cases[] = {
        {7, true, 8, "Aircaster Live 8"},
        {0, true, 1, "Aircaster Live 1"},
        {2, false, 2, "Aircaster Live 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        SheetFixture f;
        writeInt(setting::kLiveSources, c.sources);
        LivePage& page = f.sheet.live();
        SeenDialog seen;
        f.run([&](PropertySheet* sheet) {
            sheet->setCurrentIndex(kLivePageIndex);
            onNextDialog(seen,
                         [&](QDialog* d) { test::click(test::find(d, c.ok ? "ok" : "cancel")); });
            test::click(test::find(&page, "increase"));
            EXPECT_EQ(rows(page).size(), static_cast<size_t>(c.sourcesAfter));
            // After Cancel the list is not filled again, so the selection is checked for OK alone.
            if (c.ok) {
                EXPECT_EQ(selected(page), std::vector<int>{c.sourcesAfter - 1});
            }
        });
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, "Stream Input Settings");
        EXPECT_EQ(seen.name, c.nameShown);
        EXPECT_EQ(seen.device, "[Default Sound In]");
        EXPECT_EQ(readInt(setting::kLiveSources), c.sourcesAfter);
        if (c.ok) {
            // The dialog wrote the new source's name and device.
            EXPECT_EQ(readText(setting::kLiveSection, nameKey(c.sources + 1), ""),
                      c.nameShown.toStdString());
            // The fallback -7 tells a key that was never written from a stored 0, the default
            // device.
            EXPECT_EQ(readInt(setting::kLiveSection, deviceKey(c.sources + 1), -7), 0);
        }
    }
}

TEST(LivePage, IncreaseRefusesANinthSource) {
    // 9 and -1 both count as 8 and are refused too. The stored number has to stay as it was, so a
    // 9 is not rewritten as 8.
    for (int sources : {8, 9, -1}) {
        SCOPED_TRACE(sources);
        SheetFixture f;
        writeInt(setting::kLiveSources, sources);
        LivePage& page = f.sheet.live();
        bool dialog = false;
        QString balloonText;
        QWidget* balloonControl = nullptr;
        QWidget* increase = nullptr;
        f.run([&](PropertySheet* sheet) {
            // Going to page 0 first makes the next line a real change of page, whichever page was
            // current.
            sheet->setCurrentIndex(0);
            sheet->setCurrentIndex(kLivePageIndex);
            increase = test::find(&page, "increase");
            dialog = dialogComesUp([&] { test::click(increase); });
            // The balloon is read while the sheet is still running. Its control is kept as a
            // pointer and later compared, not used.
            if (Balloon* b = currentBalloon()) {
                balloonText = b->text();
                balloonControl = b->control();
            }
        });
        EXPECT_FALSE(dialog);
        EXPECT_EQ(balloonText,
                  "You cannot add any more streaming audio sources as you have "
                  "reached the maximum allowed.");
        EXPECT_EQ(balloonControl, increase);
        EXPECT_EQ(readInt(setting::kLiveSources), sources);
    }
}

TEST(LivePage, DecreaseAsksOnlyForTheLastSource) {
    struct Case {
        int sources;
        QMessageBox::StandardButton answer;
        bool asked;
        int sourcesAfter;
    };
    // 12 counts as 8, so one Decrease stores 7, and without a question. With 0 there is nothing to
    // remove, so no box appears and 0 stays.
    const Case cases[] = {
        {2, QMessageBox::Yes, false, 1},   {1, QMessageBox::No, true, 1},
        {1, QMessageBox::Cancel, true, 1}, {1, QMessageBox::Yes, true, 0},
        {0, QMessageBox::Yes, false, 0},   {12, QMessageBox::Yes, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        SheetFixture f;
        writeInt(setting::kLiveSources, c.sources);
        // In the first case source 2 is the one removed, so its stored name and device show
        // whether removal leaves them alone.
        writeText(setting::kLiveSection, nameKey(2), "Studio");
        writeInt(setting::kLiveSection, deviceKey(2), 2);
        LivePage& page = f.sheet.live();
        std::vector<test::SeenBox> boxes;
        f.run([&](PropertySheet* sheet) {
            sheet->setCurrentIndex(kLivePageIndex);
            // Has to exist before the click, since the box blocks it. It ends with this lambda, so
            // the boxes seen are copied out below.
            test::BoxAnswerer answerer({c.answer});
            test::click(test::find(&page, "decrease"));
            EXPECT_EQ(rows(page).size(), static_cast<size_t>(c.sourcesAfter));
            boxes = answerer.seen();
        });
        // Stops the test when a box is missing, before `boxes[0]` is used.
        ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes[0].title, "Confirm Removal");
            EXPECT_EQ(boxes[0].text, "Are you sure you want to remove this input stream?");
            EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        }
        EXPECT_EQ(readInt(setting::kLiveSources), c.sourcesAfter);
        // The removed source's name and device stay for when it is added again.
        EXPECT_EQ(readText(setting::kLiveSection, nameKey(2), ""), "Studio");
        // The fallback 0 differs from the stored 2, so a deleted key would fail here.
        EXPECT_EQ(readInt(setting::kLiveSection, deviceKey(2), 0), 2);
    }
}

TEST(LivePage, EditWithoutASelectedRowDoesNothing) {
    SheetFixture f;
    writeInt(setting::kLiveSources, 2);
    LivePage& page = f.sheet.live();
    bool dialog = false;
    f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(kLivePageIndex);
        // Filling the list selected its last row, so the selection has to be cleared to reach the
        // case without one.
        test::find<QTreeWidget>(&page, "sourceList")->clearSelection();
        dialog = dialogComesUp([&] { test::click(test::find(&page, "editSource")); });
    });
    EXPECT_FALSE(dialog);
}

TEST(LivePage, EditRenamesAndRepointsTheSelectedSource) {
    SheetFixture f;
    writeInt(setting::kLiveSources, 3);
    LivePage& page = f.sheet.live();
    SeenDialog seen;
    f.run([&](PropertySheet* sheet) {
        sheet->setCurrentIndex(kLivePageIndex);
        auto* list = test::find<QTreeWidget>(&page, "sourceList");
        // Row 2 is selected after filling, so choosing row 0 shows that Edit follows the selection
        // and not the end of the list. The click goes to the viewport because item rectangles are
        // in its coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->topLevelItem(0)).center());
        onNextDialog(seen, [](QDialog* d) {
            // The blanks around the name are there to be trimmed: the row and the stored name are
            // both expected as "Morning Show".
            test::typeInto(test::find(d, "streamName"), "  Morning Show ");
            auto* device = test::find<QComboBox>(d, "soundInDevice");
            device->setFocus();
            // End moves to the last entry, "Line In", which is stored as device 2.
            QTest::keyClick(device, Qt::Key_End);
            // Return in the name field presses the default OK button and so ends the dialog.
            QTest::keyClick(test::find(d, "streamName"), Qt::Key_Return);
        });
        test::click(test::find(&page, "editSource"));
        EXPECT_EQ(rows(page)[0], "Morning Show|Line In");
        // Filling alone would have left row 2 selected, so this checks that the edited row is
        // selected again.
        EXPECT_EQ(selected(page), std::vector<int>{0});
    });
    EXPECT_EQ(seen.name, "Aircaster Live 1");
    EXPECT_EQ(readText(setting::kLiveSection, nameKey(1), ""), "Morning Show");
    EXPECT_EQ(readInt(setting::kLiveSection, deviceKey(1), 0), 2);
    EXPECT_EQ(readInt(setting::kLiveSources), 3);
}

// The dialog alone, for source 2 (its keys are Name2 and Device2).
struct DialogFixture {
    // Members are built in this order and destroyed in reverse: `services` is made from `calls`,
    // so `calls` has to come first.
    testing::ScopedAircasterRoot root;
    test::ServiceCalls calls;
    SettingsServices services = test::recordingServices(calls);

    // The dialog reads the settings as it opens.
    bool run(const std::function<void(QDialog*)>& drive) {
        // The argument counts from 0, so 1 stands for source 2. The dialog is built here and not
        // with the fixture, which lets a test write settings in between.
        StreamInputDialog dialog(1, services);
        return test::runDriven(dialog, drive);
    }
};

TEST(StreamInputDialog, ABlankNameIsRefusedWithABalloon) {
    // A name of blanks alone has to be refused just like an empty one.
    for (QString typed : {"", "    "}) {
        DialogFixture f;
        writeText(setting::kLiveSection, nameKey(2), "Studio");
        QString balloonText;
        QWidget* balloonControl = nullptr;
        QWidget* nameField = nullptr;
        bool openAfterOk = false;
        const bool ok = f.run([&](QDialog* d) {
            nameField = test::find(d, "streamName");
            test::typeInto(test::find(d, "streamName"), typed);
            test::click(test::find(d, "ok"));
            // Taken right after the refused OK, because the second OK closes the dialog and would
            // hide the difference.
            openAfterOk = d->isVisible();
            if (Balloon* b = currentBalloon()) {
                balloonText = b->text();
                balloonControl = b->control();
            }
            // A usable name lets the same dialog close with OK, so the refusal does not block
            // later attempts.
            test::typeInto(test::find(d, "streamName"), "Evening");
            test::click(test::find(d, "ok"));
        });
        EXPECT_TRUE(openAfterOk);
        EXPECT_EQ(balloonText, "Please enter the name of the stream");
        EXPECT_EQ(balloonControl, nameField);
        EXPECT_TRUE(ok);
        EXPECT_EQ(readText(setting::kLiveSection, nameKey(2), ""), "Evening");
    }
}

TEST(StreamInputDialog, ShowsTheStoredDeviceAndKeepsOneThatIsNotThere) {
    struct Case {
        int stored;
        QString shown;
        int written;
    };
    // Device 7 is not plugged in: nothing is shown, and renaming keeps it.
    const Case cases[] = {{0, "[Default Sound In]", 0}, {2, "Line In", 2}, {7, "", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        DialogFixture f;
        writeInt(setting::kLiveSection, deviceKey(2), c.stored);
        QString shown;
        QStringList entries;
        EXPECT_TRUE(f.run([&](QDialog* d) {
            auto* device = test::find<QComboBox>(d, "soundInDevice");
            shown = device->currentText();
            // The entries are the same in each case: a stored device that is missing adds none of
            // its own.
            for (int i = 0; i < device->count(); ++i) entries << device->itemText(i);
            test::typeInto(test::find(d, "streamName"), "Renamed");
            test::click(test::find(d, "ok"));
        }));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(entries, (QStringList{"[Default Sound In]", "USB Microphone", "Line In"}));
        // For device 7 nothing is selected, yet 7 is expected back. The fallback -1 would show a
        // key that is missing altogether.
        EXPECT_EQ(readInt(setting::kLiveSection, deviceKey(2), -1), c.written);
    }
}

TEST(StreamInputDialog, VolumeControlAndHelp) {
    DialogFixture f;
    const bool ok = f.run([&](QDialog* d) {
        test::click(test::find(d, "volumeControl"));
        test::click(test::find(d, "help"));
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QTest::keyClick(test::find(d, "streamName"), Qt::Key_F1);
        // Escape cancels, so `run` returns false and the dialog ends without writing.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.calls.mixerOpened, 1);
    // One entry comes from the Help button and one from F1, both with the dialog's own topic.
    EXPECT_EQ(f.calls.helpOpened, (std::vector<std::string>{"source", "source"}));
    // Cancel wrote nothing.
    EXPECT_EQ(readText(setting::kLiveSection, nameKey(2), "none"), "none");
}

}  // namespace
}  // namespace aircaster
