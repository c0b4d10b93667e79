// The test program of the desktop user interface: one application object for every test, on
// the off-screen platform unless another was chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace {

// The off-screen platform says on every dialog that it cannot pass size hints on.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains("propagateSizeHints") || text.contains("does not support raise")) return;
    qt_message_output(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quietHandler);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display either.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
