/*
 * Runs the whole update check against a local scripted server, with the message box answered by
 * script and the page opener replaced by a recorder. Each case pairs a server reply and a button
 * with the box title and the opened pages expected from them. The opener and its record are shared
 * by all cases, while the server, the answerer and the dialogs are new in each round.
 */
#include "ui/update_dialogs.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "net/net_test_support.h"
#include "net/trust_settings.h"
#include "platform/whole_file.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "ui/shell_open.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

using aircaster::testing::ScriptedServer;

// The Help menu's check with the desktop's dialogs: the progress window, the boxes owned by the
// window, the page through the desktop's opener.
TEST(WindowUpdateDialogs, TheMenuCheckOffersANewerVersionAndOpensItsPage) {
    testing::ScopedAircasterRoot root;
    std::vector<std::string> opened;
    setDocumentOpenerForTesting([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    struct Case {
        const char* body;
        QMessageBox::StandardButton answer;
        QString title;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"version=1.02&info=https://www.example.test/new",
         QMessageBox::Yes,
         "Update Version Available",
         {"https://www.example.test/new"}},
        {"version=1.02&info=file:///etc/passwd", QMessageBox::Yes, "Update Version Available", {}},
        {"version=1.02&info=https://www.example.test/new",
         QMessageBox::No,
         "Update Version Available",
         {}},
        {"version=1.01", QMessageBox::Ok, "Version Current", {}},
    };
    QWidget owner;
    owner.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The record is shared, so a page opened in the previous case must not count here.
        opened.clear();
        const std::string body = c.body;
        ScriptedServer server([body](int fd, ScriptedServer&) {
            testing::sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + body);
        });
        ASSERT_TRUE(makeTrustedFolder(nullptr));
        // Each round's server has its own port, so the address is written again before the check
        // reads it.
        ASSERT_EQ(
            replaceFile(trustFile(),
                        "VersionServer=http://127.0.0.1:" + std::to_string(server.port()), 0644),
            0);
        test::BoxAnswerer answerer({c.answer});
        WindowUpdateDialogs dialogs(&owner);
        checkForUpdate(dialogs, false);
        // Exactly one box must have been seen before the first is read.
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, c.title);
        EXPECT_EQ(answerer.seen()[0].parent, &owner);
        EXPECT_EQ(opened, c.opened);
    }
    // The recorder refers to a local vector, so it is removed before that goes out of scope.
    setDocumentOpenerForTesting({});
}

}  // namespace
}  // namespace aircaster
