/*
 * Checks the range tests, the choice among several addresses, the dotted text and the lookups. The
 * first two work on fixed tables. The last two also depend on the resolver of the machine that
 * runs them, so they assert only what should hold on any usual setup.
 */
#include "web/local_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace aircaster {
namespace {

TEST(LocalAddress, PrivateRangesByTheirFirstTwoBytes) {
    struct Case {
        Ipv4Address address;
        bool isPrivate;
    };
    // The cases sit on both sides of the limits: for first byte 172, second bytes 16 and 31 are
    // inside while 15 and 32 are outside.
    const Case cases[] = {
        {makeAddress(192, 168, 1, 5), true},
        {makeAddress(192, 169, 0, 1), false},
        {makeAddress(10, 255, 0, 1), true},
        {makeAddress(172, 16, 0, 1), true},
        {makeAddress(172, 31, 255, 255), true},
        {makeAddress(172, 15, 0, 1), false},
        {makeAddress(172, 32, 0, 1), false},
        {makeAddress(127, 0, 0, 1), true},
        {makeAddress(127, 1, 0, 1), false},
        {makeAddress(169, 254, 3, 4), true},
        {makeAddress(169, 253, 3, 4), false},
        {makeAddress(82, 1, 2, 3), false},
        {kNoAddress, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPrivateAddress(c.address), c.isPrivate) << dottedText(c.address);
    }
}

TEST(LocalAddress, LastPublicAddressElseTheFirst) {
    const Ipv4Address lan = makeAddress(192, 168, 1, 5);
    const Ipv4Address wan = makeAddress(82, 1, 2, 3);
    const Ipv4Address ten = makeAddress(10, 0, 0, 7);
    const Ipv4Address loop = makeAddress(127, 1, 0, 1);  // not private, but never chosen later
    const Ipv4Address zero = makeAddress(0, 1, 2, 3);
    struct Case {
        std::vector<Ipv4Address> list;
        Ipv4Address chosen;
    };
    // A private address never replaces the first one, so lan before ten stays lan. The first is
    // taken without any test, so loop stays chosen when only lan follows. Of two public addresses
    // the later wins.
    const Case cases[] = {
        {{lan, wan}, wan},   {{wan, lan}, wan},
        {{lan, ten}, lan},   {{lan, loop, zero}, lan},
        {{loop, lan}, loop}, {{wan, makeAddress(8, 8, 8, 8)}, makeAddress(8, 8, 8, 8)},
        {{}, kNoAddress},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseLocalAddress(c.list), c.chosen);
}

TEST(LocalAddress, DottedTextAndResolution) {
    EXPECT_EQ(dottedText(makeAddress(82, 1, 2, 3)), "82.1.2.3");
    EXPECT_EQ(dottedText(kNoAddress), "0.0.0.0");
    EXPECT_EQ(dottedText(makeAddress(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_EQ(resolveHost("82.1.2.3"), makeAddress(82, 1, 2, 3));
    EXPECT_EQ(resolveHost("localhost"), makeAddress(127, 0, 0, 1));
    // The top-level name "invalid" is reserved and never registered, so the lookup is expected to
    // fail.
    EXPECT_EQ(resolveHost("no-such-host.invalid"), kNoAddress);
    EXPECT_FALSE(isPrivateAddress(resolveHost("no-such-host.invalid")));
}

TEST(LocalAddress, ThisComputerHasADottedAddress) {
    Ipv4Address address = kNoAddress;
    bool found = detectLocalAddress(address);
    std::string text = formatDottedAddress();
    // Both sides come from separate lookups of the same host name. If neither finds anything, both
    // are the text of kNoAddress.
    EXPECT_EQ(text, dottedText(address));
    if (found) {
        EXPECT_NE(address, kNoAddress);
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 3);
}

}  // namespace
}  // namespace aircaster
