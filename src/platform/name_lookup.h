#pragma once
// IPv4 addresses by name: this computer's host name, the resolver's answers for a name, and
// dotted text read as an address. An address is its four bytes in network order (first byte
// first) held in 32 bits; 0 means no address. Nothing here keeps state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aircaster {

using Ipv4Address = uint32_t;
constexpr Ipv4Address kNoAddress = 0;

// This computer's host name; nothing when it cannot be had.
std::optional<std::string> localHostName();
// Every IPv4 address `name` resolves to, in the resolver's order, without repeats; empty when
// the lookup fails.
std::vector<Ipv4Address> lookUpIpv4(const std::string& name);
// An address written in any of the classic forms ("10.1.2.3", "10.1", "0x0a.1"...), without a
// lookup; nothing for other text.
std::optional<Ipv4Address> readAddressText(const std::string& text);
// True only for four decimal numbers of at most 255 between dots.
bool isDottedQuad(const std::string& text);

}  // namespace aircaster
