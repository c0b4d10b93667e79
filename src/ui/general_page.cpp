#include "ui/general_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/setting_names.h"
#include "core/settings.h"
#include "ui/balloon.h"
#include "ui/control_utils.h"
#include "ui/hyperlink.h"
#include "ui/text.h"
#include "ui/text_list.h"

namespace aircaster {

// ---- Port box ---------------------------------------------------------------------------------

PortSpinBox::PortSpinBox(QWidget* parent) : QSpinBox(parent) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock_ = [timer] { return timer->elapsed(); };
    setRange(kMinPort, kMaxPort);
}

void PortSpinBox::startHold() {
    held_ = true;
    heldSince_ = clock_();
}

void PortSpinBox::stepBy(int steps) {
    int factor = 1;
    if (held_) {
        const qint64 held = clock_() - heldSince_;
        factor = held >= kHundredsAfterMs ? 100 : held >= kTensAfterMs ? 10 : 1;
    }
    QSpinBox::stepBy(steps * factor);
}

void PortSpinBox::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) startHold();
    QSpinBox::keyPressEvent(event);
}

void PortSpinBox::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) held_ = false;
    QSpinBox::keyReleaseEvent(event);
}

void PortSpinBox::mousePressEvent(QMouseEvent* event) {
    startHold();
    QSpinBox::mousePressEvent(event);
}

void PortSpinBox::mouseReleaseEvent(QMouseEvent* event) {
    held_ = false;
    QSpinBox::mouseReleaseEvent(event);
}

// ---- Page -------------------------------------------------------------------------------------

QString routingHelpAddress() {
    QString site = toQt(readText(setting::kPublisherHomePage));
    if (!site.endsWith('/')) site += '/';
    return site + toQt(kRoutingHelpPath);
}

DialogTemplate GeneralPage::layout() {
    return [](DialogWindow& w) {
        w.setWindowTitle("General");
        auto* page = new QVBoxLayout(&w);

        auto* startup = w.add(kIdStartupGroup, new QGroupBox("Startup", &w));
        auto* startupRows = new QVBoxLayout(startup);
        startupRows->addWidget(w.add(kIdRunAtStart, new QCheckBox("Run when computer starts")));
        startupRows->addWidget(w.add(kIdStartupChoice, new QComboBox));
        page->addWidget(startup);

        auto* connection = w.add(kIdConnectionGroup, new QGroupBox("Connection", &w));
        auto* grid = new QGridLayout(connection);
        grid->addWidget(w.add(kIdPortLabel, new QLabel("Server Port (default 85 but also try 80)")),
                        0, 0);
        grid->addWidget(w.add(kIdPort, new PortSpinBox(connection)), 0, 1);
        grid->addWidget(
            w.add(kIdDirectAddress, new QRadioButton("This PC connects directly with a static IP")),
            1, 0, 1, 2);
        grid->addWidget(
            w.add(kIdKnownHost, new QRadioButton("Use this specified known domain or public IP")),
            2, 0, 1, 2);
        grid->addWidget(w.add(kIdHost, new QLineEdit), 3, 0, 1, 2);
        grid->addWidget(w.add(kIdRoutingLink, new QLabel("Click here help about routing")), 4, 0, 1,
                        2);
        page->addWidget(connection);

        auto* speeds = new QGridLayout;
        speeds->addWidget(w.add(kIdDialUpLabel, new QLabel("Minimum speed for dial-up (kpbs)")), 0,
                          0);
        speeds->addWidget(w.add(kIdDialUpSpeed, new QComboBox), 0, 1);
        speeds->addWidget(
            w.add(kIdBroadBandLabel, new QLabel("Minimum speed for broadband (kpbs)")), 1, 0);
        speeds->addWidget(w.add(kIdBroadBandSpeed, new QComboBox), 1, 1);
        page->addLayout(speeds);
        page->addStretch(1);
    };
}

void GeneralPage::onInit() {
    const StartupChoice startup = services_.readStartup();
    setCheck(*this, kIdRunAtStart, startup.checked);
    fillDropDown(*this, kIdStartupChoice, textList(kStartupChoiceTexts));
    setDropDownSelection(*this, kIdStartupChoice, startup.index);

    if (auto* port = controlAs<QSpinBox>(kIdPort)) port->setValue(readInt(setting::kServerPort));
    const bool known = readBool(setting::kHostKnown);
    setCheck(*this, kIdKnownHost, known);
    setCheck(*this, kIdDirectAddress, !known);
    setControlText(*this, kIdHost, toQt(readText(setting::kHost)));

    fillDropDown(*this, kIdDialUpSpeed, textList(kDialUpSpeeds));
    selectDropDownByPrefix(*this, kIdDialUpSpeed, QString::number(readInt(setting::kDialUpKbps)));
    fillDropDown(*this, kIdBroadBandSpeed, textList(kBroadBandSpeeds));
    selectDropDownByPrefix(*this, kIdBroadBandSpeed,
                           QString::number(readInt(setting::kBroadBandKbps)));

    makeHyperlink(*this, kIdRoutingLink, routingHelpAddress());
    if (QWidget* link = control(kIdRoutingLink)) {
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, QColor(kLinkRed, kLinkGreen, kLinkBlue));
        link->setPalette(palette);
    }
}

void GeneralPage::update() {
    enableControl(*this, kIdStartupChoice, isChecked(*this, kIdRunAtStart));
    enableControl(*this, kIdHost, isChecked(*this, kIdKnownHost));
}

bool GeneralPage::onOk() {
    services_.applyStartup(
        {isChecked(*this, kIdRunAtStart), dropDownSelection(*this, kIdStartupChoice)});
    if (auto* port = controlAs<QSpinBox>(kIdPort)) writeInt(setting::kServerPort, port->value());
    const bool known = isChecked(*this, kIdKnownHost);
    writeBool(setting::kHostKnown, known);
    const QString host = controlText(*this, kIdHost).trimmed();
    if (known && host.isEmpty()) {
        showFieldError(*this, kIdHost, toQt(kHostMissingMessage));
        return false;
    }
    writeText(setting::kHost, fromQt(host));
    writeInt(setting::kDialUpKbps, parseDecimal(fromQt(controlText(*this, kIdDialUpSpeed))));
    writeInt(setting::kBroadBandKbps, parseDecimal(fromQt(controlText(*this, kIdBroadBandSpeed))));
    return true;
}

void GeneralPage::onHelp() {
    services_.openHelp("general");
}

}  // namespace aircaster
