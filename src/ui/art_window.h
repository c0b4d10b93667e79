#pragma once
// The art of the splash window and the About box: the banner, the program's name and version
// below it and the distributor's block on the right. The splash goes by itself after 7 s or
// at a click; in About mode it stays and a black line closes its bottom edge.
#include <QString>
#include <QWidget>

namespace aircaster {

constexpr int kSplashLifetimeMs = 7000;
// The art's room below the banner.
constexpr int kArtTextHeight = 88;

constexpr const char* kProgramName = "Aircaster";
constexpr const char* kVersionText = "Aircaster v 1.01";
// The distributor's block, one line each.
constexpr const char* kDistributorText = "Distributed by\nQuillmere";

class ArtWindow : public QWidget {
public:
    ArtWindow(QWidget* parent, bool aboutMode, Qt::WindowFlags flags = Qt::WindowFlags());

    bool aboutMode() const { return aboutMode_; }
    // The texts' font at a weight (bold for the name).
    static QFont artFont(bool bold);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    const bool aboutMode_;
};

// Shows the splash window over the desktop's centre, owned by `owner`.
ArtWindow* showSplash(QWidget* owner);

}  // namespace aircaster
