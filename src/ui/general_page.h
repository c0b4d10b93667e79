#pragma once
// The General settings page: how the program starts with the computer, the web server's
// port, the host name the connect page names, and the two bitrates. Written on OK only. The
// port and the bitrates are written only when the user changed them: what the page shows for
// a stored value it cannot show as it is (a number outside the range, a bitrate that begins
// no entry of its list) is never written back in its place.
#include <QSpinBox>
#include <array>
#include <functional>
#include <string_view>

#include "core/setting_names.h"
#include "ui/settings_page.h"
#include "ui/settings_services.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace aircaster {

// The port box takes every port the web server can listen on.
constexpr int kMinPort = setting::kServerPort.low;
constexpr int kMaxPort = setting::kServerPort.high;

constexpr std::array<std::string_view, 6> kDialUpSpeeds = {"8", "16", "20", "24", "32", "40"};
constexpr std::array<std::string_view, 10> kBroadBandSpeeds = {"32", "40", "48",  "56",  "64",
                                                               "80", "96", "128", "192", "256"};

constexpr std::string_view kHostMissingMessage = "Please enter the known host or static IP";
// The help page about routing, which the routing link opens.
constexpr std::string_view kRoutingHelpPage = "routing";
// The link's text colour.
constexpr int kLinkRed = 0, kLinkGreen = 0, kLinkBlue = 192;

// The port box: its arrows (held down with the mouse or a key) step by 1 at first, by 10 once
// held for a second and by 100 once held for five.
class PortSpinBox : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int kTensAfterMs = 1000;
    static constexpr int kHundredsAfterMs = 5000;

    explicit PortSpinBox(QWidget* parent);
    // For tests: the milliseconds clock the held time is measured with.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startHold();

    std::function<qint64()> clock_;
    bool held_ = false;
    qint64 heldSince_ = 0;
};

// The file the routing link opens: the routing page of the help folder.
QString routingHelpAddress();

class GeneralPage : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralPage(const SettingsServices& services, QWidget* parent = nullptr);

    void load() override;
    // In this order: the start-up choice, the port (when changed), whether the host is known;
    // then, unless the host is known and empty (a field error), the host and the two speeds
    // (each when the user picked an entry).
    bool apply() override;
    void showHelp() override;

private:
    // The start-up choice only while the box is checked, the host only while it is known.
    void updateControls();

    const SettingsServices& services_;
    QCheckBox* runAtStart_;
    QComboBox* startupChoice_;
    PortSpinBox* port_;
    QRadioButton* directAddress_;
    QRadioButton* hostKnown_;
    QLineEdit* host_;
    QLabel* routingLink_;
    QComboBox* dialUpSpeed_;
    QComboBox* broadBandSpeed_;
    // Set by the user's changes after load().
    bool portChanged_ = false;
    bool dialUpPicked_ = false;
    bool broadBandPicked_ = false;
};

}  // namespace aircaster
