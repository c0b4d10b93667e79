
/*
 * Runs the page inside a settings sheet, on files below the fixture's root, and checks the list,
 * the boxes shown and the files left on disk. The sheet's run call blocks, so the actions are
 * handed over beforehand as a callback, which in most tests copies results out for the checks
 * after the sheet has closed. Windows that open on top are answered by FakeChooser, by BoxAnswerer
 * or by a polling timer. The last test leaves the sheet out and drives the Qt file chooser
 * directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>

#include "audio/audio_test_support.h"
#include "audio/mp3/mp3_stream.h"
#include "core/folders.h"
#include "core/settings.h"
#include "recordings/recordings_test_support.h"
#include "ui/raw_settings_dialog.h"
#include "ui/recordings_page.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

using test::SheetFixture;

// The page's position in the sheet, counted from 0. The tests switch to it first, so that the page
// is showing when its buttons are clicked.
constexpr int kRecordingsPageIndex = 2;

// Answers the Add Files dialog with the files given, or cancels it; keeps what it was asked.
class FakeChooser : public FileChooser {
public:
    explicit FakeChooser(std::vector<std::string> files, bool accept = true)
        : files_(std::move(files)), accept_(accept) {}
    // Copies the fields out of the request, so that they can be checked after the caller's request
    // is gone. A cancelled choice returns false and leaves paths untouched.
    bool choose(const FileChooserRequest& request, std::vector<std::string>& paths) override {
        ++calls;
        title = std::string(request.title);
        startFolder = request.startFolder;
        defaultExtension = std::string(request.defaultExtension);
        // Calling front on an empty list would be undefined, so firstFilter then stays empty.
        if (!request.filters.empty()) firstFilter = std::string(request.filters.front().name);
        multiple = request.multiple;
        if (!accept_) return false;
        paths = files_;
        return true;
    }
    int calls = 0;
    std::string title, startFolder, defaultExtension, firstFilter;
    bool multiple = false;

private:
    std::vector<std::string> files_;
    bool accept_;
};

std::string copyPath(std::string_view folder, const std::string& title) {
    return joinPath(sharedSubfolder(folder), title + ".mp3");
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Keeps the order of the rows, so comparing the result checks the order of the list as well as its
// contents.
QStringList titles(RecordingsPage& page) {
    QStringList out;
    auto* list = test::find<QTreeWidget>(&page, "recordingList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
}

// Item views take mouse events on their viewport, and visualItemRect is in viewport coordinates,
// so the click must go there and not to the list itself. The row must exist, since topLevelItem
// gives null for one out of range.
void clickRow(QTreeWidget* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(list->topLevelItem(row)).center());
}

// A second of a 441 Hz square wave, mono at 8000 Hz.
std::string writeTone(const std::string& path) {
    std::vector<int16_t> samples(8000);
    // The sign changes every 9 samples: 0 to 8 are -8000, 9 to 17 are 8000. A full period is thus
    // 18 samples, about 444 Hz at a rate of 8000.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 9) % 2 ? 8000 : -8000;
    testing::writeFile(path, test::simpleWav(1, 8000, samples));
    return path;
}

// Records the titles of the windows shown while a test acts, by polling.
class WindowWatcher {
public:
    // The slot captures this and the timer is a member, so the polling ends with the watcher. seen
    // is declared before timer_ and is therefore destroyed after it.
    WindowWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Each title is kept once, in order of first sight; windows without a title are
                // passed over.
                if (w->isVisible() && !w->windowTitle().isEmpty() &&
                    !seen.contains(w->windowTitle())) {
                    seen << w->windowTitle();
                }
            }
        });
        // The timer needs a running event loop, such as that of a modal dialog, and a window shown
        // for less than 5 ms can be missed.
        timer_.start(5);
    }
    QStringList seen;

private:
    QTimer timer_;
};

// Remove asks first, naming how many recordings go; Yes deletes both copies of each at once,
// No deletes nothing.
TEST(RecordingsPage, RemoveIsEnabledOnlyWithASelectionAsksAndDeletesBothCopies) {
    struct Case {
        std::vector<int> rows;  // clicked, the later ones with Ctrl
        QMessageBox::StandardButton answer;
        QString question;
        QStringList listedAfter;
    };
    // The rows index the full list: 0 is jingle, 1 is news and 2 is talk. Removing rows 0 and 2
    // thus leaves news.
    const Case cases[] = {
        {{0, 2}, QMessageBox::Yes, "Remove 2 recordings?", {"news"}},
        {{0, 2}, QMessageBox::No, "Remove 2 recordings?", {"jingle", "news", "talk"}},
        {{1}, QMessageBox::Yes, "Remove 1 recording?", {"jingle", "talk"}},
    };
    const QStringList all{"jingle", "news", "talk"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.toStdString() + (c.answer == QMessageBox::Yes ? " yes" : " no"));
        SheetFixture f;
        for (const QString& title : all) {
            // A few bytes will do, as this test looks only at names and at whether the files
            // exist.
            testing::writeFile(copyPath("High", title.toStdString()), {1, 2, 3});
            testing::writeFile(copyPath("Low", title.toStdString()), {1, 2, 3});
        }
        // Has no copy in "High", so it must not appear in the list, and it must survive the
        // removals.
        testing::writeFile(copyPath("Low", "low only"), {1});
        RecordingsPage& page = f.sheet.recordings();
        std::vector<test::SeenBox> boxes;
        f.run([&](PropertySheet* sheet) {
            sheet->setCurrentIndex(kRecordingsPageIndex);
            // Listed from the "High" folder alone.
            EXPECT_EQ(titles(page), all);
            QWidget* remove = test::find(&page, "removeRecordings");
            EXPECT_FALSE(remove->isEnabled());
            auto* list = test::find<QTreeWidget>(&page, "recordingList");
            for (size_t i = 0; i < c.rows.size(); ++i)
                clickRow(list, c.rows[i], i ? Qt::ControlModifier : Qt::NoModifier);
            EXPECT_TRUE(remove->isEnabled());
            // The click below does not return until the question is answered, so the answerer has
            // to be in place first.
            test::BoxAnswerer answerer({c.answer});
            test::click(remove);
            boxes = answerer.seen();
            EXPECT_EQ(titles(page), c.listedAfter);
            // After No the rows are still there and selected, so the button stays enabled. After
            // Yes the selected rows are gone and with them the selection.
            EXPECT_EQ(remove->isEnabled(), c.answer == QMessageBox::No);
        });
        // An ASSERT, because the lines below read boxes[0].
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Confirm Removal");
        EXPECT_EQ(boxes[0].text, c.question);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        for (const QString& title : all) {
            const bool kept = c.listedAfter.contains(title);
            EXPECT_EQ(exists(copyPath("High", title.toStdString())), kept) << title.toStdString();
            EXPECT_EQ(exists(copyPath("Low", title.toStdString())), kept) << title.toStdString();
        }
        EXPECT_TRUE(exists(copyPath("Low", "low only")));
    }
}

TEST(RecordingsPage, AddFilesImportsTheChosenFileInTheProgressDialog) {
    SheetFixture f;
    testing::registerEncoder();
    const std::string tone = writeTone(f.root / "Morning Tone.wav");
    // This folder should come back as the chooser's starting folder, and the import should then
    // overwrite it with the folder of the chosen file.
    writeText(setting::kRecordingsFolder, "/srv/audio");
    FakeChooser chooser({tone});
    SettingsServices services = test::recordingServices(f.calls);
    services.fileChooser = &chooser;
    SettingsSheet sheet(services);
    RecordingsPage& page = sheet.recordings();
    WindowWatcher watcher;
    bool ownerEnabledAfter = false;
    // Starts as true and is and-ed with each look at the sheet, so one look that finds it disabled
    // turns it false for good. If the progress window is never caught it stays true and the check
    // below fails, so a missed import cannot pass as success.
    bool sheetEnabledDuringImport = true;
    QTimer duringImport;
    // Registered before sheet.run, which blocks until the callback closes the sheet.
    test::onNextModal([&](QWidget* modal) {
        auto* shown = static_cast<PropertySheet*>(modal);
        // While the progress window shows, the whole sheet (its OK and Cancel too) waits.
        QObject::connect(&duringImport, &QTimer::timeout, [&, shown] {
            // shown is captured by value because it is a local of the outer callback, while the
            // variables captured by reference belong to the test and live as long as the timer.
            // The ticks come in while the click on Add is still being handled.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->windowTitle() == "Adding files...")
                    sheetEnabledDuringImport = sheetEnabledDuringImport && shown->isEnabled();
            }
        });
        duringImport.start(2);
        shown->setCurrentIndex(kRecordingsPageIndex);
        test::click(test::find(&page, "addRecordings"));
        // The import is over when the click returns, so the new title must already be listed.
        EXPECT_EQ(titles(page), (QStringList{"Morning Tone"}));
        ownerEnabledAfter = page.window()->isEnabled();
        // Closes the sheet, which lets sheet.run return.
        shown->done(0);
    });
    sheet.run(nullptr);
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.title, "Add Files");
    EXPECT_EQ(chooser.startFolder, "/srv/audio");
    EXPECT_EQ(chooser.defaultExtension, "mp3");
    EXPECT_EQ(chooser.firstFilter, "All Files");
    EXPECT_TRUE(chooser.multiple);
    EXPECT_TRUE(watcher.seen.contains("Adding files...")) << watcher.seen.join(",").toStdString();
    EXPECT_FALSE(sheetEnabledDuringImport);
    EXPECT_TRUE(ownerEnabledAfter);
    // The chosen folder is offered next time.
    EXPECT_EQ(readText(setting::kRecordingsFolder), f.root.path());
    // Both copies are real MP3 files of about a second.
    for (const char* folder : {"High", "Low"}) {
        StreamRef copy = openMp3(copyPath(folder, "Morning Tone"));
        ASSERT_TRUE(copy->ok()) << folder;
        // Length divided by rate gives seconds. MP3 stores whole frames and encoders add padding,
        // so the result is only near 1.0.
        EXPECT_NEAR(static_cast<double>(copy->length()) / copy->sampleRate(), 1.0, 0.3) << folder;
    }
}

// Headerless files are described once per add operation, in the Codec Settings dialog.
TEST(RecordingsPage, AddingRawAndVoxFilesAsksForTheirSettingsOnce) {
    struct Case {
        bool answerOk;
        bool imported;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answerOk);
        SheetFixture f;
        testing::registerEncoder();
        std::vector<uint8_t> noise(16000);
        // The cast wraps at 256: 7 * 37 = 259 becomes 3. As 37 is odd, all 256 byte values occur
        // before the pattern repeats.
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37);
        testing::writeFile(f.root / "first.raw", noise);
        testing::writeFile(f.root / "second.vox", noise);
        FakeChooser chooser({f.root / "first.raw", f.root / "second.vox"});
        SettingsServices services = test::recordingServices(f.calls);
        services.fileChooser = &chooser;
        SettingsSheet sheet(services);
        RecordingsPage& page = sheet.recordings();
        int dialogs = 0;
        QString rateShown, formatShown;
        // Answers every Codec Settings dialog that comes up.
        QTimer answer;
        // Polling is needed because the dialog opens inside the click on Add, which returns only
        // after the dialog has been answered.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
            // The active modal widget can also be the sheet itself or another window of the
            // import; those are left alone.
            if (!d || d->windowTitle() != "Codec Settings" || !d->isVisible()) return;
            // Counts each dialog answered, so a second one for second.vox would make this 2.
            ++dialogs;
            // The texts are taken before the click, which closes the dialog.
            rateShown = test::find<QComboBox>(d, "rawRate")->currentText();
            formatShown = test::find<QComboBox>(d, "rawFormat")->currentText();
            test::click(test::find(d, c.answerOk ? "ok" : "cancel"));
        });
        answer.start(10);
        test::onNextModal([&](QWidget* modal) {
            auto* shown = static_cast<PropertySheet*>(modal);
            shown->setCurrentIndex(kRecordingsPageIndex);
            test::click(test::find(&page, "addRecordings"));
            shown->done(0);
        });
        sheet.run(nullptr);
        EXPECT_EQ(dialogs, 1);
        // The first headerless file is ".raw": the RawAudio settings.
        EXPECT_EQ(rateShown, "44100");
        EXPECT_EQ(formatShown, "16 bit PCM (LE)");
        // Looks at one copy of each file, in different folders, so both files and both folders are
        // covered.
        EXPECT_EQ(exists(copyPath("High", "first")), c.imported);
        EXPECT_EQ(exists(copyPath("Low", "second")), c.imported);
    }
}

// A file whose title names a recording is asked about before anything is imported: Yes
// replaces the recording, No leaves the file out, Cancel adds nothing.
TEST(RecordingsPage, AddingAFileOfAnExistingTitleAsksWhetherToReplaceIt) {
    struct Case {
        QMessageBox::StandardButton answer;
        bool replaced;
        bool otherAdded;
    };
    // With No only the file in question is left out, so Evening still arrives; Cancel drops the
    // whole batch.
    for (const Case& c : {Case{QMessageBox::Yes, true, true}, Case{QMessageBox::No, false, true},
                          Case{QMessageBox::Cancel, false, false}}) {
        SCOPED_TRACE(c.answer);
        SheetFixture f;
        testing::registerEncoder();
        testing::writeFile(copyPath("High", "Morning Tone"), {1, 2, 3});
        testing::writeFile(copyPath("Low", "Morning Tone"), {1, 2, 3});
        // Only the first file clashes with a recording. The second shows what the answer does to
        // the rest of the batch.
        FakeChooser chooser(
            {writeTone(f.root / "Morning Tone.wav"), writeTone(f.root / "Evening.wav")});
        SettingsServices services = test::recordingServices(f.calls);
        services.fileChooser = &chooser;
        SettingsSheet sheet(services);
        RecordingsPage& page = sheet.recordings();
        std::vector<test::SeenBox> boxes;
        QStringList listed;
        test::onNextModal([&](QWidget* modal) {
            auto* shown = static_cast<PropertySheet*>(modal);
            shown->setCurrentIndex(kRecordingsPageIndex);
            test::BoxAnswerer answerer({c.answer});
            test::click(test::find(&page, "addRecordings"));
            boxes = answerer.seen();
            // Read while the sheet is still open, straight after the import, to check that the
            // list was refreshed.
            listed = titles(page);
            shown->done(0);
        });
        sheet.run(nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Replace Recording");
        EXPECT_EQ(boxes[0].text,
                  "A recording named \"Morning Tone\" already exists. Replace it with Morning "
                  "Tone.wav?");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        for (const char* folder : {"High", "Low"}) {
            // The old copies are 3 bytes long, so a larger file means that a real encoding has
            // taken their place.
            EXPECT_EQ(std::filesystem::file_size(copyPath(folder, "Morning Tone")) > 3, c.replaced)
                << folder;
            EXPECT_EQ(exists(copyPath(folder, "Evening")), c.otherAdded) << folder;
        }
        // Evening was chosen second but is listed first, as the list is in order of title.
        EXPECT_EQ(listed, c.otherAdded ? QStringList({"Evening", "Morning Tone"})
                                       : QStringList({"Morning Tone"}));
    }
}

TEST(RecordingsPage, CancellingTheFileDialogAddsNothing) {
    SheetFixture f;
    FakeChooser chooser({}, false);
    SettingsServices services = test::recordingServices(f.calls);
    services.fileChooser = &chooser;
    SettingsSheet sheet(services);
    WindowWatcher watcher;
    test::onNextModal([&](QWidget* modal) {
        static_cast<PropertySheet*>(modal)->setCurrentIndex(kRecordingsPageIndex);
        test::click(test::find(&sheet.recordings(), "addRecordings"));
        static_cast<QDialog*>(modal)->done(0);
    });
    sheet.run(nullptr);
    EXPECT_EQ(chooser.calls, 1);
    // A cancelled choice must end the operation before the progress window comes up.
    EXPECT_FALSE(watcher.seen.contains("Adding files..."));
    // Nor may it be remembered as the folder to start from next time.
    EXPECT_EQ(readText(setting::kRecordingsFolder), "");
}

// The open-file dialog itself: its title, filters and starting folder, and a file chosen by
// typing its name.
TEST(QtFileChooser, ChoosesExistingFilesFromTheStartingFolder) {
    testing::ScopedAircasterRoot root;
    const std::string tone = writeTone(root / "tone.wav");
    FileChooserRequest request;
    request.title = "Add Files";
    request.filters = addFilesFilters();
    request.defaultExtension = "mp3";
    request.startFolder = root.path();
    QString title, directory, selectedFilter;
    QStringList filters;
    // Must be set up before choose, which blocks in the dialog.
    test::onNextModal([&](QWidget* modal) {
        // The cast and the search for "fileNameEdit" work only with Qt's own file dialog; a native
        // one has no such child widget.
        auto* dialog = dynamic_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // A failed ASSERT in here leaves the callback only; the test function goes on.
        ASSERT_NE(name, nullptr);
        // A bare name, so it is resolved against the starting folder; the path returned is
        // expected to be the full one.
        QTest::keyClicks(name, "tone.wav");
        QTest::keyClick(name, Qt::Key_Return);
    });
    QtFileChooser chooser(nullptr);
    std::vector<std::string> paths;
    EXPECT_TRUE(chooser.choose(request, paths));
    EXPECT_EQ(paths, std::vector<std::string>{tone});
    EXPECT_EQ(title, "Add Files");
    EXPECT_EQ(directory.toStdString(), root.path());
    // An ASSERT again, since fixed positions in the list are read below.
    ASSERT_EQ(filters.size(), 22);
    EXPECT_EQ(filters[0], "All Files (*)");
    // The patterns are not shown.
    EXPECT_EQ(selectedFilter, "All Files");
    EXPECT_TRUE(filters[1].startsWith("Audio Files (*.wav *.mp3 *.ogg"));
    // The first brackets belong to the filter's name and have commas; the second hold the patterns
    // Qt matches, separated by spaces.
    EXPECT_EQ(filters[4], "MPEG Layer-3 Files (*.mp3, *.mp2, *.mpga) (*.mp3 *.mp2 *.mpga)");
}

}  // namespace
}  // namespace aircaster
