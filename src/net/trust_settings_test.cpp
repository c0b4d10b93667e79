/*
 * Checks the settings first as pure text and then as a file on disk. The first test parses one
 * sample and feeds the resulting servers to the address functions; the second takes a single file
 * through absence, creation, replacement and refusal, each step building on the state the last one
 * left.
 */
#include <gtest/gtest.h>

#include "core/folders.h"
#include "net/trust_settings.h"
#include "platform/whole_file.h"
#include "testing/files.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

TEST(TrustSettings, ReadsItsNamesAndReportsOthers) {
    std::string unknown;
    // The sample mixes blanks around '=', a carriage return, a value containing '=', a comment and
    // an empty line. ComponentPage is left out so that its default shows.
    const TrustSettings s = parseTrustSettings(
        "# a comment\n"
        "ComponentMirror = mirror.example:8443 \r\n"
        "ComponentHost=http://host.example/base/\n"
        "Publisher=Example Distribution\n"
        "PublisherKey=abc=\n"
        "VersionServer=HTTPS://Versions.Example\n"
        "TlsCaFile=/etc/ca.pem\n"
        "\n"
        "ComponentDownloadPage=http://old.example/\n"
        "nonsense\n",
        &unknown);
    EXPECT_EQ(s.componentMirror, "mirror.example:8443");
    EXPECT_EQ(s.componentHost, "http://host.example/base/");
    EXPECT_EQ(s.componentPage, kDefaultComponentPage);
    EXPECT_EQ(s.publisher, "Example Distribution");
    EXPECT_EQ(s.publisherKey, "abc=");
    EXPECT_EQ(s.tlsCaFile, "/etc/ca.pem");
    // Unknown lines are listed whole, in file order, whether the name is unknown or the '=' is
    // missing.
    EXPECT_EQ(unknown, "\"ComponentDownloadPage=http://old.example/\", \"nonsense\"");
    EXPECT_EQ(componentUrl(s.componentMirror, "oggdec.exe"),
              "https://mirror.example:8443/components/oggdec.exe");
    EXPECT_EQ(componentUrl(s.componentHost, "oggdec.exe"),
              "http://host.example/base/components/oggdec.exe");
    EXPECT_EQ(versionFileUrl(s.versionServer), "https://versions.example/versions/aircaster.txt");
    EXPECT_EQ(versionFileUrl(""), "");
}

TEST(TrustSettings, TheFileIsBelievedOnlyWhenTrustedAndTheDefaultsAreWrittenOnce) {
    testing::ScopedAircasterRoot root;
    // Missing: the defaults.
    EXPECT_EQ(readTrustSettings().componentPage, kDefaultComponentPage);
    std::string why;
    ASSERT_TRUE(writeDefaultTrustFile(&why)) << why;
    EXPECT_EQ(*readWholeFile(trustFile()), defaultTrustText());
    const TrustSettings defaults = readTrustSettings(&why);
    EXPECT_TRUE(defaults.publisherKey.empty());
    EXPECT_TRUE(defaults.versionServer.empty());
    // An existing file is left alone.
    ASSERT_EQ(replaceFile(trustFile(), "ComponentPage=http://get.example/\n", 0644), 0);
    // Success here means only that a file exists; the next read proves that its content survived.
    ASSERT_TRUE(writeDefaultTrustFile(&why));
    EXPECT_EQ(readTrustSettings().componentPage, "http://get.example/");
    // Writable by the group: refused, with the reason.
    testing::setMode(trustFile(), 0664);
    // A successful read does not clear the string, so it is emptied here to show that the refusal
    // itself filled it.
    why.clear();
    EXPECT_EQ(readTrustSettings(&why).componentPage, kDefaultComponentPage);
    EXPECT_NE(why.find("are not used"), std::string::npos) << why;
}

}  // namespace
}  // namespace aircaster
