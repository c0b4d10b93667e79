#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(NameLookup, AddressTextInItsClassicFormsAndStrictDottedQuads) {
    struct Case {
        const char* text;
        std::optional<uint32_t> address;  // in the host's order, as written
        bool dottedQuad;
    };
    const Case cases[] = {
        {"82.1.2.3", 0x52010203u, true},
        {"255.255.255.255", 0xffffffffu, true},
        {"0.0.0.0", 0u, true},
        // Shortened and hexadecimal forms are addresses, but not dotted quads: a host name
        // sent for TLS must not be mistaken for one of these.
        {"127.1", 0x7f000001u, false},
        {"0x7f.0.0.1", 0x7f000001u, false},
        {"2130706433", 0x7f000001u, false},
        {"256.1.2.3", std::nullopt, false},
        {"example.org", std::nullopt, false},
        {"", std::nullopt, false},
        // The classic reading ends at white space; other trailing text spoils the address.
        {"1.2.3.4 ", 0x01020304u, false},
        {"1.2.3.4x", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<Ipv4Address> read = readAddressText(c.text);
        ASSERT_EQ(read.has_value(), c.address.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(ntohl(*read), *c.address) << c.text;
        }
        EXPECT_EQ(isDottedQuad(c.text), c.dottedQuad) << c.text;
    }
}

TEST(NameLookup, LocalhostAndThisComputersNameResolve) {
    const std::vector<Ipv4Address> local = lookUpIpv4("localhost");
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(ntohl(local[0]) >> 24, 127u);
    for (size_t i = 0; i < local.size(); ++i)
        for (size_t j = i + 1; j < local.size(); ++j) EXPECT_NE(local[i], local[j]);
    EXPECT_TRUE(lookUpIpv4("no-such-host.invalid").empty());
    const std::optional<std::string> name = localHostName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

}  // namespace
}  // namespace aircaster
