#pragma once
// A small HTTP/1.0 client for the component installers and the version file: one GET per
// connection, run on the thread of a progress window, which it keeps responsive by pumping
// between its network waits and whose closing cancels it. An "https:" URL is spoken over TLS,
// verified against the system's certificate authorities (plus any extra ones given) and the
// host name; every other URL is plain HTTP. Results are TaskResults: done, cancelled, failed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/progress_pump.h"
#include "platform/tcp_socket.h"

namespace aircaster {

// The longest host part kept from a URL, and the longest line of a response kept.
inline constexpr size_t kHostPartMax = 259;
inline constexpr size_t kLineMax = 259;
// The body is stored in blocks of this size.
inline constexpr size_t kBodyBlockBytes = 1028;
// fetchText keeps the first kFetchBufferBytes - 1 bytes of the answer.
inline constexpr size_t kFetchBufferBytes = 512;

// Budgets of the waits, in milliseconds.
inline constexpr int kConnectBudgetMs = 5000;
inline constexpr int kSendBudgetMs = 5000;
inline constexpr int kLineWaitMs = 5000;
inline constexpr int kBodyReceiveBudgetMs = 7500;
inline constexpr int kFetchReceiveBudgetMs = 5000;
inline constexpr int kWaitStepMs = 200;
inline constexpr int kLineStepMs = 300;
// The status line and the headers together get this long and this many bytes, however the
// server spreads them over lines; the TLS handshake gets the connect budget.
inline constexpr int kHeadBudgetMs = 30000;
inline constexpr size_t kHeadMaxBytes = 64 * 1024;

struct UrlParts {
    std::string host;  // host name or dotted address, with ":port" when the URL had one
    std::string path;  // from the first single '/', empty when there is none
    bool tls = false;  // the URL's scheme is "https:" (any case)
};

// Splits "scheme://host[:port]/path"; the host part keeps at most kHostPartMax characters.
UrlParts splitUrl(std::string_view url);

// The IPv4 address and port of a host part: the port is the decimal value after the first
// ':' (443 for TLS, else 80, when there is none); the name is resolved with getaddrinfo.
// Nothing when the name does not resolve or the port is not a port number.
std::optional<Ipv4Endpoint> makeAddress(std::string_view hostPart, bool tls = false);

// Connects a new non-blocking TCP socket to `address` into `fd` (closing what it held), waiting
// in steps of kWaitStepMs for at most kConnectBudgetMs and pumping between them. On 1 or 2 the
// socket is closed and `fd` is -1.
TaskResult connectWithTimeout(const Ipv4Endpoint& address, int& fd, ProgressPump& window);

// Extra trust for TLS: a file of PEM certificates of authorities to trust besides the
// system's. Empty for none.
struct TlsTrust {
    std::string extraCaFile;
};

// GETs `url` and stores the body in `path`. The body arrives in a fresh file beside `path` that
// replaces it only when the download succeeds, so a failed, short or cancelled download leaves
// nothing at `path` (and removes what was there). Redirects are not followed: their body is
// stored.
TaskResult downloadToFile(ProgressPump& window, std::string_view url, const std::string& path,
                          const TlsTrust& trust = {});

// GETs `url` and keeps the first kFetchBufferBytes - 1 bytes of the raw answer (status line,
// headers, start of the body) in `text`, taking at most kHeadBudgetMs for them; the status is
// not looked at.
TaskResult fetchText(ProgressPump& window, std::string_view url, std::string& text,
                     const TlsTrust& trust = {});

// Whether a status line starts with "HTTP" (any case) and has a status from 200 to 399 at
// characters 10 to 12.
bool statusLineOk(std::string_view line);
// The value of a "Content-Length: " header: nothing for other lines; `bad` is set for a value
// that is not a decimal number that fits in 63 bits.
std::optional<uint64_t> contentLength(std::string_view line, bool& bad);

// Reads a response (status line, headers, body) from the connected plain socket `fd` into
// `path`, as downloadToFile does after its request; the socket stays open.
TaskResult receiveResponseToFile(ProgressPump& window, int fd, const std::string& path);

}  // namespace aircaster
