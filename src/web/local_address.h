#pragma once
// This computer's own IPv4 address, private-range tests and host lookups. An address is its
// four bytes in network order (first byte first) held in 32 bits; 0 means no address. Nothing
// here keeps state, so any thread may call it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/name_lookup.h"

namespace aircaster {

// The address made of four bytes, first byte first.
Ipv4Address makeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// Byte i (0 is the first) of an address.
uint8_t addressByte(Ipv4Address address, int i);

// True for 192.168/16, 10/8, 172.16/12, 169.254/16 and 127.0/16.
bool isPrivateAddress(Ipv4Address address);
// Of a host's addresses in order: the first, replaced by every later one that is public and
// whose first byte is neither 0 nor 127. kNoAddress for an empty list.
Ipv4Address chooseLocalAddress(std::span<const Ipv4Address> addresses);
// Looks up this computer's host name and chooses among its addresses; false (and
// kNoAddress) when the name cannot be had or resolves to nothing.
bool detectLocalAddress(Ipv4Address& address);
// "%d.%d.%d.%d" of an address.
std::string dottedText(Ipv4Address address);
// This computer's address in dotted form, "0.0.0.0" when none is found.
std::string formatDottedAddress();
// A dotted address converted directly, otherwise the first IPv4 address the name resolves
// to; kNoAddress when the lookup fails.
Ipv4Address resolveHost(std::string_view host);

}  // namespace aircaster
