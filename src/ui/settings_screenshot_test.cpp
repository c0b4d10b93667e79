// Pictures of the settings pages and dialogs as the user sees them: every text must be drawn
// in a font that has its characters, and must leave marks in the picture where its control
// stands. With AIRCASTER_SCREENSHOT_DIR set, the pictures are also saved there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTabWidget>

#include <cstdlib>

#include "core/settings.h"
#include "ui/raw_settings_dialog.h"
#include "ui/stream_input_dialog.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// The texts a window shows: labels, buttons, group titles, list entries in view.
std::vector<std::pair<QWidget*, QString>> shownTexts(QWidget* window) {
    std::vector<std::pair<QWidget*, QString>> texts;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        QString text;
        if (auto* label = dynamic_cast<QLabel*>(w)) text = label->text();
        if (auto* button = dynamic_cast<QAbstractButton*>(w)) text = button->text();
        if (auto* group = dynamic_cast<QGroupBox*>(w)) text = group->title();
        if (auto* list = dynamic_cast<QComboBox*>(w)) text = list->currentText();
        if (!text.trimmed().isEmpty()) texts.emplace_back(w, text);
    }
    return texts;
}

// Pixels in `area` of the picture that differ clearly from its corner's colour.
int marks(const QImage& picture, const QRect& area) {
    const QRect box = area.intersected(picture.rect());
    if (box.isEmpty()) return 0;
    const QColor background = picture.pixelColor(box.topLeft());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > 120) ++count;
        }
    }
    return count;
}

void checkPicture(QWidget* window, const QString& name) {
    QCoreApplication::processEvents();
    const QImage picture = window->grab().toImage();
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    if (const char* dir = std::getenv("AIRCASTER_SCREENSHOT_DIR")) {
        picture.save(QString(dir) + "/" + name + ".png");
    }
    const auto texts = shownTexts(window);
    ASSERT_FALSE(texts.empty()) << name.toStdString();
    for (const auto& [widget, text] : texts) {
        SCOPED_TRACE((name + ": " + text).toStdString());
        EXPECT_TRUE(test::fontHasGlyphs(widget->font(), text));
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // A line of text darkens at least a few dozen pixels of its control.
        EXPECT_GT(marks(picture, area), 30);
    }
}

TEST(SettingsPictures, EveryPageDrawsItsTexts) {
    test::SheetFixture f;
    writeInt(setting::kLiveSources, 2);
    f.run([&](PropertySheet* sheet) {
        const QStringList names{"general", "live", "recordings", "other"};
        for (int page = 0; page < names.size(); ++page) {
            sheet->setCurrentIndex(page);
            checkPicture(sheet, "settings-" + names[page]);
        }
    });
}

TEST(SettingsPictures, DialogsDrawTheirTexts) {
    testing::ScopedAircasterRoot root;
    test::ServiceCalls calls;
    SettingsServices services = test::recordingServices(calls);
    StreamInputDialog streamInput(0, services);
    test::onNextModal([](QWidget* modal) {
        checkPicture(modal, "stream-input-settings");
        static_cast<QDialog*>(modal)->done(0);
    });
    streamInput.exec();

    RawAudioSettings settings;
    RawSettingsDialog codec(settings, setting::kRawAudioSection, nullptr);
    test::onNextModal([](QWidget* modal) {
        checkPicture(modal, "codec-settings");
        static_cast<QDialog*>(modal)->done(0);
    });
    codec.exec();
}

}  // namespace
}  // namespace aircaster
