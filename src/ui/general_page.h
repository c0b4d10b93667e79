#pragma once
// The General settings page: how the program starts with the computer, the web server's
// port, the host name the connect page names, and the two bitrates. Written on OK only.
#include <QSpinBox>
#include <array>
#include <functional>
#include <string_view>

#include "ui/property_page.h"
#include "ui/settings_services.h"

class QElapsedTimer;

namespace aircaster {

// Control ids of the page.
constexpr int kIdStartupGroup = 101;
constexpr int kIdRunAtStart = 102;
constexpr int kIdStartupChoice = 103;
constexpr int kIdConnectionGroup = 104;
constexpr int kIdPort = 106;
constexpr int kIdPortLabel = 107;
constexpr int kIdDirectAddress = 108;
constexpr int kIdKnownHost = 109;
constexpr int kIdHost = 112;
constexpr int kIdRoutingLink = 114;
constexpr int kIdDialUpSpeed = 116;
constexpr int kIdDialUpLabel = 117;
constexpr int kIdBroadBandSpeed = 118;
constexpr int kIdBroadBandLabel = 119;

constexpr int kMinPort = 1;
constexpr int kMaxPort = 32000;

constexpr std::array<std::string_view, 6> kDialUpSpeeds = {"8", "16", "20", "24", "32", "40"};
constexpr std::array<std::string_view, 10> kBroadBandSpeeds = {"32", "40", "48",  "56",  "64",
                                                               "80", "96", "128", "192", "256"};

constexpr std::string_view kHostMissingMessage = "Please enter the known host or static IP";
// The routing help article, on the publisher's web site.
constexpr std::string_view kRoutingHelpPath = "kb/10046.html";
// The link's text colour.
constexpr int kLinkRed = 0, kLinkGreen = 0, kLinkBlue = 192;

// The port box: its arrows (held down with the mouse or a key) step by 1 at first, by 10 once
// held for a second and by 100 once held for five.
class PortSpinBox : public QSpinBox {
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

// The address the routing link opens.
QString routingHelpAddress();

class GeneralPage : public PropertyPage {
public:
    explicit GeneralPage(const SettingsServices& services) : services_(services) {}

    static DialogTemplate layout();

    void onInit() override;
    void update() override;
    bool onOk() override;
    void onHelp() override;

private:
    const SettingsServices& services_;
};

}  // namespace aircaster
