/*
 * Wraps the system's host name, resolver and address parsing calls so that callers get plain
 * values, with a failure shown as an empty result. The functions are independent of one another,
 * and only the lookup asks the resolver.
 */
#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace aircaster {

namespace {

// Long enough for any host name the system gives (HOST_NAME_MAX is 64 on Linux).
constexpr size_t kHostNameBuffer = 260;

}  // namespace

std::optional<std::string> localHostName() {
    char name[kHostNameBuffer] = {};
    // The last byte of the zeroed buffer is withheld from the call, so the name is terminated even
    // if it was cut short.
    if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
}

std::vector<Ipv4Address> lookUpIpv4(const std::string& name) {
    std::vector<Ipv4Address> found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return found;
    for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
        if (p->ai_family != AF_INET || p->ai_addr == nullptr) continue;
        Ipv4Address a = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (Ipv4Address b : found) seen = seen || a == b;
        if (!seen) found.push_back(a);
    }
    freeaddrinfo(list);
    return found;
}

std::optional<Ipv4Address> readAddressText(const std::string& text) {
    in_addr direct{};
    if (inet_aton(text.c_str(), &direct) == 0) return std::nullopt;
    return direct.s_addr;
}

bool isDottedQuad(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace aircaster
