/*
 * Checks the unit text in three ways: words are quoted and split back, a full text is searched for
 * its lines and parsed again, and systemd's own checker reads it where that tool is installed. The
 * round trips catch a change made on one side only, while the exact strings catch one made to both
 * sides alike. One helper builds the definitions, with or without an account.
 */
#include "platform/service_unit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/run_command.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

ServiceDefinition definition(std::string program, std::string account) {
    ServiceDefinition d;
    d.name = "AircasterService";
    d.displayName = "Aircaster Service";
    d.description = "Allows Aircaster to run in the background if required.";
    d.program = std::move(program);
    d.argument = "-service";
    d.runtimeFolderName = "aircaster";
    // This has to come before account is moved from in the next line; an empty account gets no
    // extra group.
    d.extraGroup = account.empty() ? "" : "audio";
    d.account = std::move(account);
    return d;
}

TEST(ServiceUnit, WordsSurviveTheQuotingSystemdReads) {
    const std::string words[] = {
        "/opt/Quillmere/Aircaster/aircaster",
        "/opt/My Station/aircaster",  // a blank
        "/opt/50%/air$caster",        // specifier and variable characters stay literal
        "/opt/a\"b\\c",               // quote and backslash
    };
    for (const auto& w : words) {
        // The plain argument after the quoted word shows that the split goes on behind the closing
        // quote.
        auto split = splitUnitCommandLine(quoteUnitWord(w) + " -service");
        ASSERT_TRUE(split.has_value()) << w;
        EXPECT_EQ(*split, (std::vector<std::string>{w, "-service"})) << w;
    }
    EXPECT_EQ(quoteUnitWord("/opt/50%/a$b"), "\"/opt/50%%/a$$b\"");
    EXPECT_FALSE(splitUnitCommandLine("\"/opt/unclosed -service").has_value());
}

TEST(ServiceUnit, TextCarriesTheIdentityAndTheAccount) {
    std::string text = makeUnitText(definition("/opt/Quillmere/Aircaster/aircaster", "aircaster"));
    for (const char* line : {
             "# Allows Aircaster to run in the background if required.\n",
             "Description=Aircaster Service\n",
             "Type=notify\n",
             "ExecStart=\"/opt/Quillmere/Aircaster/aircaster\" -service\n",
             "ExecReload=/bin/kill -HUP $MAINPID\n",
             "KillMode=mixed\n",
             "User=aircaster\n",
             "Group=aircaster\n",
             "SupplementaryGroups=audio\n",
             "AmbientCapabilities=CAP_NET_BIND_SERVICE\n",
             "RuntimeDirectory=aircaster\n",
             "RuntimeDirectoryMode=2775\n",
             "UMask=0002\n",
             "WantedBy=multi-user.target\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    auto fields = parseUnitText(text);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->command,
              (std::vector<std::string>{"/opt/Quillmere/Aircaster/aircaster", "-service"}));
    EXPECT_EQ(fields->user, "aircaster");
    EXPECT_EQ(fields->supplementaryGroups, std::vector<std::string>{"audio"});
    // "0002" read as octal is 2, which differs from the default 022, so the value must have come
    // from the text.
    EXPECT_EQ(fields->umask, 02u);
    EXPECT_TRUE(fields->bindsLowPorts);

    // Installed without root: no account lines, the installing user runs it.
    std::string plain = makeUnitText(definition("/opt/a/aircaster", ""));
    EXPECT_EQ(plain.find("User="), std::string::npos);
    EXPECT_EQ(plain.find("AmbientCapabilities"), std::string::npos);
    EXPECT_FALSE(parseUnitText("[Unit]\nDescription=x\n").has_value());
}

// systemd's own checker reads the unit as systemd would load it.
TEST(ServiceUnit, SystemdAcceptsTheUnit) {
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
    testing::TempFolder folder;
    std::string path = folder / "AircasterService.service";
    // The file name must end in .service, from which the checker takes the unit type. The checker
    // also looks for the program, so the unit names one that is normally installed. The temporary
    // stream is closed at the end of this statement, before the checker reads the file.
    std::ofstream(path) << makeUnitText(definition("/bin/true", "root"));
    std::string output;
    int code = runCommand({"systemd-analyze", "verify", "--man=no", path}, &output);
    EXPECT_EQ(code, 0) << output;
}

}  // namespace
}  // namespace aircaster
