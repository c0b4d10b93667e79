/*
 * Moves IPv4 addresses between bytes, text and host names, and picks the one to use for this
 * computer. All access goes through the four bytes in memory order, so the machine's own byte
 * order plays no part. detectLocalAddress feeds the host name's addresses to chooseLocalAddress,
 * and formatDottedAddress prints the outcome.
 */
#include "web/local_address.h"

#include <cstring>
#include <vector>

#include "core/settings.h"
#include "platform/name_lookup.h"

namespace aircaster {

Ipv4Address makeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    Ipv4Address address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

uint8_t addressByte(Ipv4Address address, int i) {
    uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    // The mask keeps the index inside the array: 4 reads byte 0 again.
    return bytes[i & 3];
}

bool isPrivateAddress(Ipv4Address address) {
    uint8_t first = addressByte(address, 0);
    uint8_t second = addressByte(address, 1);
    switch (first) {
        case 192:
            return second == 168;
        case 10:
            return true;
        case 172:
            return second >= 16 && second <= 31;
        case 169:
            return second == 254;
        case 127:
            return second == 0;
        default:
            return false;
    }
}

Ipv4Address chooseLocalAddress(std::span<const Ipv4Address> addresses) {
    if (addresses.empty()) return kNoAddress;
    Ipv4Address chosen = addresses[0];
    for (size_t i = 1; i < addresses.size(); ++i) {
        uint8_t first = addressByte(addresses[i], 0);
        // There is no early exit, so the last address that passes wins. 127 needs its own test
        // because isPrivateAddress covers only second byte 0 there.
        if (!isPrivateAddress(addresses[i]) && first != 0 && first != 127) chosen = addresses[i];
    }
    return chosen;
}

bool detectLocalAddress(Ipv4Address& address) {
    address = kNoAddress;
    std::optional<std::string> name = localHostName();
    if (!name) return false;
    std::vector<Ipv4Address> found = lookUpIpv4(*name);
    if (found.empty()) return false;
    address = chooseLocalAddress(found);
    return true;
}

std::string dottedText(Ipv4Address address) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text += '.';
        text += std::to_string(addressByte(address, i));
    }
    return text;
}

std::string formatDottedAddress() {
    Ipv4Address address = kNoAddress;
    // The result can be ignored, since a failure leaves kNoAddress, which prints as zeros.
    detectLocalAddress(address);
    return dottedText(address);
}

Ipv4Address resolveHost(std::string_view host) {
    std::string name(host.substr(0, kMaxText));
    // Dotted text is tried first, so it costs no name lookup.
    if (std::optional<Ipv4Address> direct = readAddressText(name)) return *direct;
    std::vector<Ipv4Address> found = lookUpIpv4(name);
    return found.empty() ? kNoAddress : found[0];
}

}  // namespace aircaster
