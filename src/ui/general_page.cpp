/*
 * Builds the General page's controls and carries values between them and the settings. The
 * constructor creates and connects the controls empty; load() fills them, and apply() writes them
 * back and answers whether the sheet may close. Three flags, set by change signals and cleared at
 * the end of load(), tell apply() which of the port and speeds to write, so load() has to run
 * before the user edits. The port box measures how long a key or button is down and enlarges its
 * steps accordingly.
 */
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
#include "ui/control_utils.h"
#include "ui/hyperlink.h"
#include "ui/open_pages.h"
#include "ui/text.h"
#include "ui/text_list.h"

namespace aircaster {

// ---- Port box ---------------------------------------------------------------------------------

PortSpinBox::PortSpinBox(QWidget* parent) : QSpinBox(parent) {
    // Shared ownership keeps the timer alive as long as a copy of the clock function exists;
    // setClock() drops it by replacing the function.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock_ = [timer] { return timer->elapsed(); };
    setRange(kMinPort, kMaxPort);
}

void PortSpinBox::startHold() {
    held_ = true;
    heldSince_ = clock_();
}

// The base class's own arrow handling arrives here too, as this is virtual. Held for 999 ms a step
// stays 1, from 1000 ms it is 10 and from 5000 ms it is 100. QSpinBox limits the result: 65500
// plus 100 gives 65535.
void PortSpinBox::stepBy(int steps) {
    int factor = 1;
    if (held_) {
        const qint64 held = clock_() - heldSince_;
        factor = held >= kHundredsAfterMs ? 100 : held >= kTensAfterMs ? 10 : 1;
    }
    QSpinBox::stepBy(steps * factor);
}

void PortSpinBox::keyPressEvent(QKeyEvent* event) {
    // Repeats of a key held down must not restart the time, or it would never reach a second. The
    // hold starts before the base class steps, so the first step counts from zero and stays
    // single.
    if (!event->isAutoRepeat()) startHold();
    QSpinBox::keyPressEvent(event);
}

void PortSpinBox::keyReleaseEvent(QKeyEvent* event) {
    // Some platforms send a release with every repeat; only the real one ends the hold.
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
    return toQt(helpPagePath(kRoutingHelpPage));
}

namespace {

// Returns the widget with its own type, so it can be created, named and placed in one expression.
// The names are what the tests find the controls by.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

}  // namespace

// The services are kept by reference and must outlive the page. Widgets made without a parent get
// one when their layout takes them, and Qt deletes them with it. The two radio buttons share the
// connection box as parent, which makes them exclusive.
GeneralPage::GeneralPage(const SettingsServices& services, QWidget* parent)
    : SettingsPage("General", parent), services_(services) {
    auto* page = new QVBoxLayout(this);

    auto* startup = named(new QGroupBox("Startup", this), "startupGroup");
    auto* startupRows = new QVBoxLayout(startup);
    runAtStart_ = named(new QCheckBox("Run when computer starts"), "runAtStart");
    startupChoice_ = named(new QComboBox, "startupChoice");
    startupRows->addWidget(runAtStart_);
    startupRows->addWidget(startupChoice_);
    page->addWidget(startup);

    auto* connection = named(new QGroupBox("Connection", this), "connectionGroup");
    auto* grid = new QGridLayout(connection);
    grid->addWidget(
        named(new QLabel("Server Port (default 85 but also try 80)"), "serverPortLabel"), 0, 0);
    port_ = named(new PortSpinBox(connection), "serverPort");
    grid->addWidget(port_, 0, 1);
    directAddress_ =
        named(new QRadioButton("This PC connects directly with a static IP"), "directAddress");
    grid->addWidget(directAddress_, 1, 0, 1, 2);
    hostKnown_ =
        named(new QRadioButton("Use this specified known domain or public IP"), "hostKnown");
    grid->addWidget(hostKnown_, 2, 0, 1, 2);
    host_ = named(new QLineEdit, "host");
    grid->addWidget(host_, 3, 0, 1, 2);
    routingLink_ = named(new QLabel("Click here help about routing"), "routingLink");
    grid->addWidget(routingLink_, 4, 0, 1, 2);
    page->addWidget(connection);

    auto* speeds = new QGridLayout;
    speeds->addWidget(named(new QLabel("Minimum speed for dial-up (kpbs)"), "dialUpLabel"), 0, 0);
    dialUpSpeed_ = named(new QComboBox, "dialUpSpeed");
    speeds->addWidget(dialUpSpeed_, 0, 1);
    speeds->addWidget(named(new QLabel("Minimum speed for broadband (kpbs)"), "broadBandLabel"), 1,
                      0);
    broadBandSpeed_ = named(new QComboBox, "broadBandSpeed");
    speeds->addWidget(broadBandSpeed_, 1, 1);
    page->addLayout(speeds);
    page->addStretch(1);

    connect(runAtStart_, &QCheckBox::toggled, this, &GeneralPage::updateControls);
    connect(hostKnown_, &QRadioButton::toggled, this, &GeneralPage::updateControls);
    connect(port_, &QSpinBox::valueChanged, this, [this] { portChanged_ = true; });
    // Fires on a change of index from code as well, hence the reset in load(). Moving away and
    // back leaves the flag set, so the entry then counts as picked.
    connect(dialUpSpeed_, &QComboBox::currentIndexChanged, this, [this] { dialUpPicked_ = true; });
    connect(broadBandSpeed_, &QComboBox::currentIndexChanged, this,
            [this] { broadBandPicked_ = true; });
}

void GeneralPage::load() {
    const StartupChoice startup = services_.readStartup();
    runAtStart_->setChecked(startup.checked);
    fillDropDown(startupChoice_, textList(kStartupChoiceTexts));
    setDropDownSelection(startupChoice_, startup.index);

    port_->setValue(readInt(setting::kServerPort));
    const bool known = readBool(setting::kHostKnown);
    // Qt does not uncheck the checked button of an exclusive group by itself; when the host is not
    // known, checking the other button is what clears this one.
    hostKnown_->setChecked(known);
    directAddress_->setChecked(!known);
    host_->setText(toQt(readText(setting::kHost)));

    fillDropDown(dialUpSpeed_, textList(kDialUpSpeeds));
    selectDropDownByPrefix(dialUpSpeed_, QString::number(readInt(setting::kDialUpKbps)));
    fillDropDown(broadBandSpeed_, textList(kBroadBandSpeeds));
    selectDropDownByPrefix(broadBandSpeed_, QString::number(readInt(setting::kBroadBandKbps)));

    makeHyperlink(routingLink_, routingHelpAddress());
    QPalette palette = routingLink_->palette();
    palette.setColor(QPalette::WindowText, QColor(kLinkRed, kLinkGreen, kLinkBlue));
    routingLink_->setPalette(palette);
    // The toggled signals fire only on a change, so a box that was already in the loaded state
    // would leave its dependent control as it was.
    updateControls();
    // What load() itself set is no change of the user's.
    portChanged_ = dialUpPicked_ = broadBandPicked_ = false;
}

void GeneralPage::updateControls() {
    enableControl(startupChoice_, runAtStart_->isChecked());
    enableControl(host_, hostKnown_->isChecked());
}

// What is written before the host check stays written on a refusal, and a later OK writes it
// again.
bool GeneralPage::apply() {
    services_.applyStartup({runAtStart_->isChecked(), startupChoice_->currentIndex()});
    if (portChanged_) writeInt(setting::kServerPort, port_->value());
    const bool known = hostKnown_->isChecked();
    writeBool(setting::kHostKnown, known);
    const QString host = host_->text().trimmed();
    // Blanks alone count as empty through the trimming. With a static IP an empty host is accepted
    // and stored.
    if (known && host.isEmpty()) {
        showFieldError(host_, toQt(kHostMissingMessage));
        return false;
    }
    writeText(setting::kHost, fromQt(host));
    // A stored 12 shows as "128" but stays 12 unless picked; picking the last broadband entry
    // writes 256. The index check keeps an unselected list's empty text from being parsed as a
    // number.
    const auto writeSpeed = [](const IntSetting& speed, bool picked, const QComboBox* list) {
        if (picked && list->currentIndex() >= 0)
            writeInt(speed, parseDecimal(fromQt(list->currentText())));
    };
    writeSpeed(setting::kDialUpKbps, dialUpPicked_, dialUpSpeed_);
    writeSpeed(setting::kBroadBandKbps, broadBandPicked_, broadBandSpeed_);
    return true;
}

void GeneralPage::showHelp() {
    services_.openHelp("general");
}

}  // namespace aircaster
