/*
 * Fetches a URL over HTTP/1.0, plain or with TLS, into a file or into a short text. A request goes
 * through splitUrl, open (address, connection, handshake) and sendRequest; then receiveResponse
 * parses the head and stores the body, while fetchText collects the raw answer. The sockets do not
 * block: the code waits in short steps, asks the ProgressPump between them whether the user
 * cancelled, and charges steps without progress to a budget. Cancelled is kept apart from Failed
 * all the way up.
 */
#include "net/http_client.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/name_lookup.h"
#include "platform/path_trust.h"
#include "platform/safe_file.h"
#include "platform/stream_socket.h"
#include "platform/tcp_socket.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSendPiece = 1024;
// What one receive takes from the socket; blocks are handed out of it.
constexpr size_t kReceiveBuffer = 64 * 1024;
// Blocks are gathered and written to the file in pieces of about this size.
constexpr size_t kWriteBuffer = 64 * 1024;

// One connection: the socket and, for TLS, its session; received bytes wait in a buffer.
class Connection {
public:
    explicit Connection(UniqueFd fd) : socket_(std::move(fd)), fd_(socket_.get()) {}
    // A plain connection on a socket that stays the caller's.
    explicit Connection(int borrowed) : fd_(borrowed) {}
    // The order matters: the goodbye needs the open socket, and the credentials may be freed only
    // after the session that uses them. socket_ closes last, as a member, after this body has run.
    ~Connection() {
        if (session_) {
            gnutls_bye(session_, GNUTLS_SHUT_WR);  // best effort: the socket is non-blocking
            gnutls_deinit(session_);
        }
        if (credentials_) gnutls_certificate_free_credentials(credentials_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }

    // Sets up TLS for `host` (no port) and shakes hands within the connect budget.
    TaskResult startTls(std::string_view host, const TlsTrust& trust, ProgressPump& window);

    // Bytes waiting in the buffer.
    size_t buffered() const { return end_ - begin_; }
    // Takes up to `n` buffered bytes into `out`.
    size_t take(char* out, size_t n) {
        // May give fewer than asked for, down to 0 with an empty buffer; the caller goes by the
        // result.
        n = std::min(n, buffered());
        std::memcpy(out, buffer_.data() + begin_, n);
        begin_ += n;
        return n;
    }
    // Does not check for an empty buffer, so buffered() must be above 0 before the call.
    char takeByte() { return buffer_[begin_++]; }

    // Closed stands for the end of the stream and for receive errors alike; callers cannot tell
    // them apart.
    enum class Fill { Data, WouldBlock, Closed };
    // Receives what is available into the empty buffer.
    Fill fill();
    // Sends up to `n` bytes: the count sent, 0 when it would block, -1 on an error.
    ssize_t send(const char* data, size_t n);

private:
    // Holds the descriptor only when the connection owns it and stays empty for a borrowed one. It
    // must stay declared before fd_, whose initializer reads it.
    UniqueFd socket_;
    int fd_;
    // Null means a plain connection: fill, send and the destructor all choose their path by it.
    gnutls_session_t session_ = nullptr;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    std::array<char, kReceiveBuffer> buffer_{};
    // The unread bytes are those from begin_ up to, but not including, end_.
    size_t begin_ = 0;
    size_t end_ = 0;
};

// Throws away whatever the buffer holds, so it may be called only when buffered() is 0. Callers
// wait on the socket only after a WouldBlock from here, so data GnuTLS already holds is handed out
// before any wait.
Connection::Fill Connection::fill() {
    begin_ = end_ = 0;
    for (;;) {
        ssize_t n;
        if (session_) {
            n = gnutls_record_recv(session_, buffer_.data(), buffer_.size());
            if (n == GNUTLS_E_AGAIN) return Fill::WouldBlock;
            if (n == GNUTLS_E_INTERRUPTED) continue;
            // Any other error ends the stream as a close does: a body of unknown length ends
            // there, one of known length is then short and refused.
            if (n <= 0) return Fill::Closed;
        } else {
            n = receiveSome(fd_, buffer_.data(), buffer_.size());
            if (n == kSocketWouldBlock) return Fill::WouldBlock;
            if (n <= 0) return Fill::Closed;
        }
        end_ = static_cast<size_t>(n);
        return Fill::Data;
    }
}

// The loop serves only interrupted TLS sends. After GNUTLS_E_AGAIN the same data has to be offered
// again; sendRequest does so because a result of 0 leaves its position and piece size unchanged.
ssize_t Connection::send(const char* data, size_t n) {
    for (;;) {
        if (session_) {
            const ssize_t r = gnutls_record_send(session_, data, n);
            if (r == GNUTLS_E_AGAIN) return 0;
            if (r == GNUTLS_E_INTERRUPTED) continue;
            return r < 0 ? -1 : r;
        }
        return sendSome(fd_, data, n);
    }
}

// Loads the trusted authorities, creates the session, binds the host name to it and then runs the
// handshake. Any return may leave the members half set up; the destructor releases what exists.
TaskResult Connection::startTls(std::string_view host, const TlsTrust& trust,
                                ProgressPump& window) {
    if (gnutls_certificate_allocate_credentials(&credentials_) < 0) return TaskResult::Failed;
    if (gnutls_certificate_set_x509_system_trust(credentials_) < 0) return TaskResult::Failed;
    if (!trust.extraCaFile.empty()) {
        // The extra authorities are believed only from a file no one else could have changed.
        auto pem = readTrustedFile(trust.extraCaFile, nullptr);
        // A named file that cannot be used fails the connection instead of going on with the
        // system's authorities alone.
        if (!pem) return TaskResult::Failed;
        gnutls_datum_t datum{reinterpret_cast<unsigned char*>(pem->data()),
                             static_cast<unsigned>(pem->size())};
        // The result is the number of certificates read, so 0, a file without any, is a failure
        // too. They are added to the system's authorities and do not replace them.
        if (gnutls_certificate_set_x509_trust_mem(credentials_, &datum, GNUTLS_X509_FMT_PEM) <= 0)
            return TaskResult::Failed;
    }
    if (gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NONBLOCK) < 0) {
        // Keeps the destructor from ending a session that was never created.
        session_ = nullptr;
        return TaskResult::Failed;
    }
    // GnuTLS needs a NUL-terminated name and `host` is only a view. This copy stays in scope until
    // the handshake is over, which is when the certificate is checked against it.
    const std::string name(host);
    if (gnutls_set_default_priority(session_) < 0 ||
        gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_) < 0)
        return TaskResult::Failed;
    // The server name extension carries DNS names only, so an IPv4 address is not sent. The
    // certificate check below still uses it.
    if (!isDottedQuad(name))
        gnutls_server_name_set(session_, GNUTLS_NAME_DNS, name.data(), name.size());
    // The certificate must chain to a trusted authority and name this host (or address).
    gnutls_session_set_verify_cert(session_, name.c_str(), 0);
    gnutls_transport_set_int(session_, fd_);
    // 0 turns off GnuTLS's own handshake timer; the budget below is the limit.
    gnutls_handshake_set_timeout(session_, 0);
    int budget = kConnectBudgetMs;
    for (;;) {
        // Called again after each wait, it resumes where it stopped. A certificate that fails the
        // check ends the handshake with an error and so gives Failed.
        const int r = gnutls_handshake(session_);
        if (r == 0) return TaskResult::Done;
        if (r != GNUTLS_E_AGAIN && r != GNUTLS_E_INTERRUPTED) return TaskResult::Failed;
        // 1 means the handshake stopped while writing. Waiting for the other direction could use
        // up the budget although the socket is ready.
        const bool writing = gnutls_record_get_direction(session_) == 1;
        const FdResult w =
            writing ? waitWritable(fd_, kWaitStepMs) : waitReadable(fd_, kWaitStepMs);
        if (w == FdResult::Failed) return TaskResult::Failed;
        // A ready socket costs nothing; only steps that pass without any readiness are taken from
        // the budget.
        if (w == FdResult::Done) continue;
        if (window.pumpMessages()) return TaskResult::Cancelled;
        budget -= kWaitStepMs;
        if (budget <= 0) return TaskResult::Failed;
    }
}

// Sends all of `text`, in pieces of at most kSendPiece bytes.
TaskResult sendRequest(Connection& c, std::string_view text, ProgressPump& window) {
    // Looks for a cancel before the first byte, since a short request may go out without a single
    // wait.
    if (window.pumpMessages()) return TaskResult::Cancelled;
    int budget = kSendBudgetMs;
    size_t sent = 0;
    while (sent < text.size()) {
        const size_t piece = std::min(kSendPiece, text.size() - sent);
        const ssize_t n = c.send(text.data() + sent, piece);
        if (n < 0) return TaskResult::Failed;
        sent += static_cast<size_t>(n);
        if (sent == text.size()) break;
        // A whole piece went out, so the socket probably has room for more and is tried again at
        // once. A shorter send, or 0, means it is full and has to be waited for.
        if (static_cast<size_t>(n) == piece) continue;
        const FdResult w = waitWritable(c.fd(), kWaitStepMs);
        if (w == FdResult::Done) continue;
        if (w == FdResult::Failed) return TaskResult::Failed;
        budget -= kWaitStepMs;
        if (budget <= 0) return TaskResult::Failed;
        if (window.pumpMessages()) return TaskResult::Cancelled;
    }
    return TaskResult::Done;
}

// The whole head of a response (status line and headers) has one limit in time and in bytes.
struct HeadLimit {
    // The time runs from the creation of the object, so it is made right before the first line is
    // read and then shared by every readLine of that head.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHeadBudgetMs);
    size_t bytesLeft = kHeadMaxBytes;
    // Set when the time or the bytes of the whole head ran out. It stays false when the connection
    // closed or one wait took too long, and receiveResponse treats these cases differently.
    bool exceeded = false;
};

// Reads one line: CR dropped, LF ends it, at most kLineMax characters kept. Each wait for data
// lasts up to kLineWaitMs in steps of kLineStepMs, pumping around each step.
TaskResult readLine(Connection& c, std::string& line, HeadLimit& limit, ProgressPump& window) {
    line.clear();
    for (;;) {
        if (c.buffered() == 0) {
            // Starts anew each time the buffer runs empty, so a server sending in small bits gets
            // the full wait for each. The head's deadline bounds the sum.
            int waited = 0;
            for (;;) {
                const Connection::Fill f = c.fill();
                if (f == Connection::Fill::Data) break;
                if (f == Connection::Fill::Closed) return TaskResult::Failed;
                if (window.pumpMessages()) return TaskResult::Cancelled;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      limit.deadline - Clock::now())
                                      .count();
                if (left <= 0 || waited >= kLineWaitMs) {
                    limit.exceeded = left <= 0;
                    return TaskResult::Failed;
                }
                // The last step is cut to what is left: with 30 ms to the deadline and a longer
                // kLineStepMs it waits 30 ms.
                const int step = static_cast<int>(std::min<long>(kLineStepMs, left));
                const PumpWait w = window.waitForHandleWithMessages(c.fd(), step);
                if (w == PumpWait::Cancelled) return TaskResult::Cancelled;
                // Only a step that timed out counts as waiting. A wake-up for messages adds
                // nothing here, but the deadline still runs.
                if (w == PumpWait::TimedOut) waited += step;
                if (window.pumpMessages()) return TaskResult::Cancelled;
            }
        }
        while (c.buffered() > 0) {
            // CR, LF and dropped characters count too. With one byte left, a line feed still
            // completes the line; the next line then fails.
            if (limit.bytesLeft == 0) {
                limit.exceeded = true;
                return TaskResult::Failed;
            }
            --limit.bytesLeft;
            const char ch = c.takeByte();
            if (ch == '\n') return TaskResult::Done;
            if (ch == '\r') continue;
            // Characters past kLineMax are read and dropped until the line feed, so the rest of a
            // long line is not taken for the next header.
            if (line.size() < kLineMax) line.push_back(ch);
        }
    }
}

// Receives up to `wanted` bytes into `out`: waits of kWaitStepMs, each empty one costing the
// budget; a close or a failed receive is TaskResult::Failed.
TaskResult receive(Connection& c, char* out, size_t wanted, size_t& got, int budgetMs,
                   ProgressPump& window) {
    // A call returns after the first data it gets, often less than `wanted`, so callers loop until
    // they have enough. `got` stays 0 unless the result is Done.
    got = 0;
    for (;;) {
        if (c.buffered() > 0) {
            // What does not fit into `out` stays in the buffer for the next call. This also
            // delivers body bytes that arrived together with the head.
            got = c.take(out, wanted);
            return TaskResult::Done;
        }
        const Connection::Fill f = c.fill();
        if (f == Connection::Fill::Data) {
            // A fast server never makes us wait, so a cancel is also looked for here.
            if (window.pumpMessages()) return TaskResult::Cancelled;
            continue;
        }
        if (f == Connection::Fill::Closed) return TaskResult::Failed;
        const PumpWait w = window.waitForHandleWithMessages(c.fd(), kWaitStepMs);
        if (w == PumpWait::Cancelled) return TaskResult::Cancelled;
        if (w == PumpWait::TimedOut) {
            if (window.pumpMessages()) return TaskResult::Cancelled;
            // budgetMs is this call's own copy, so each call starts with the full amount. It
            // limits how long the server may be silent, not how long the whole body takes.
            budgetMs -= kWaitStepMs;
            if (budgetMs <= 0) return TaskResult::Failed;
        }
    }
}

// The file the body goes into: a fresh file beside the target, put in place at the end.
class BodyFile {
public:
    bool create(const std::string& path) {
        target_ = path;
        const size_t slash = path.rfind('/');
        // "music/a.mp3" gives the folder "music" and the base "a.mp3"; a bare "a.mp3" gives ".".
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        // Being in the target's folder keeps both names on one file system, so publish can rename
        // the file instead of copying it.
        auto made = createTempFileIn(folder, "." + base + ".part", 0600);
        if (!made) return false;
        file_ = std::move(*made);
        pending_.reserve(kWriteBuffer);
        return true;
    }
    bool append(const char* data, size_t n) {
        pending_.insert(pending_.end(), data, data + n);
        // Writes as soon as another full block might not fit. As long as no append is larger than
        // kBodyBlockBytes, pending_ stays within the space reserved in create.
        return pending_.size() + kBodyBlockBytes <= kWriteBuffer || flush();
    }
    // Puts the complete file in place.
    bool publish() {
        if (!flush()) return false;
        // The bytes went in through the descriptor, but the rename below goes by name, so the two
        // are compared first.
        if (!stillLinkedAt(file_.fd.get(), file_.path)) return false;
        if (!renamePath(file_.path, target_)) return false;
        // An empty path tells the destructor that there is nothing to remove; the file now belongs
        // to the target name.
        file_.path.clear();
        return true;
    }
    ~BodyFile() {
        // Every return without a successful publish ends here, so a failed or cancelled download
        // leaves no partial file.
        if (!file_.path.empty()) removeFile(file_.path);
    }

private:
    bool flush() {
        if (writeAll(file_.fd.get(), std::string_view(pending_.data(), pending_.size())) !=
            FdResult::Done)
            return false;
        // Cleared only after everything was written; the reserved space is kept for the next
        // blocks.
        pending_.clear();
        return true;
    }

    std::string target_;
    TempFile file_;
    std::vector<char> pending_;
};

// Reads the status line, the headers and the body, and publishes the file only at the very end.
// With a Content-Length exactly that many bytes must arrive; without one the body ends where
// receiving ends.
TaskResult receiveResponse(Connection& c, ProgressPump& window, const std::string& path) {
    // Nothing is left at the target unless the whole body arrives.
    removeFile(path);
    HeadLimit limit;
    std::string line;
    TaskResult result = readLine(c, line, limit, window);
    if (result != TaskResult::Done) return result;
    if (!statusLineOk(line)) return TaskResult::Failed;
    BodyFile file;
    // Created only after a good status line, so an error answer never makes a temporary file.
    if (!file.create(path)) return TaskResult::Failed;
    std::optional<uint64_t> length;
    for (;;) {
        result = readLine(c, line, limit, window);
        // A cancel or an exhausted head limit ends the download here. An empty line, the normal
        // end of the head, leaves the loop below, and so does a line that failed for another
        // reason.
        if (result == TaskResult::Cancelled || limit.exceeded) return result;
        if (result != TaskResult::Done || line.empty()) break;
        bool bad = false;
        const auto value = contentLength(line, bad);
        if (bad) return TaskResult::Failed;
        // If the header appears more than once, the last one counts.
        if (value) length = value;
    }
    if (length && *length == 0) {
        // With an announced length of 0 no read follows that could notice a broken connection, so
        // a head that did not end with its empty line is refused here.
        if (result != TaskResult::Done) return result;
        return file.publish() ? TaskResult::Done : TaskResult::Failed;
    }

    // The share of the progress bar for one block: a body of ten blocks moves it by 0.1 each time.
    // An unknown length is reckoned as 4294967295 bytes, so the bar only creeps.
    const double step =
        static_cast<double>(kBodyBlockBytes) / static_cast<double>(length ? *length : 4294967295.0);
    // Without a length this number is never used up in practice, so the loop ends through a failed
    // receive.
    uint64_t remaining = length ? *length : UINT64_MAX;
    double progress = 0;
    std::array<char, kBodyBlockBytes> block{};
    while (remaining > 0) {
        // Never asks for more than the announced rest, so bytes after the body are not stored.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBodyBlockBytes, remaining));
        size_t have = 0;
        TaskResult r = TaskResult::Done;
        // Gathers a full block out of several short receives, so progress moves once per block and
        // not once per packet.
        while (have < want) {
            size_t got = 0;
            r = receive(c, block.data() + have, want - have, got, kBodyReceiveBudgetMs, window);
            if (r != TaskResult::Done) break;
            have += got;
        }
        if (r == TaskResult::Cancelled) return TaskResult::Cancelled;
        if (r == TaskResult::Failed) {
            if (length) return TaskResult::Failed;  // shorter than it said
            // The bytes gathered before the end are still part of the body; without this the last,
            // partly filled block would be lost.
            if (!file.append(block.data(), have)) return TaskResult::Failed;
            break;  // the end of a body of unknown length
        }
        if (!file.append(block.data(), have)) return TaskResult::Failed;
        remaining -= have;
        progress += step;
        // A short last block adds a full step as well. At 2.5 blocks the step is 0.4 and three of
        // them make 1.2, which is cut to 1.0.
        window.setProgress(std::min(progress, 1.0));
    }
    return file.publish() ? TaskResult::Done : TaskResult::Failed;
}

std::string requestText(const UrlParts& url) {
    // With HTTP/1.0 and no request to keep the connection, the server closes it after the answer,
    // which marks the end of a body without a length. The Host header keeps the port if the URL
    // has one.
    return "GET " + url.path + " HTTP/1.0\r\nHost: " + url.host + "\r\n\r\n";
}

std::string hostName(std::string_view hostPart) {
    const size_t colon = hostPart.find(':');
    // Without a colon the position is npos and the whole text is the name; "radio:8443" gives
    // "radio".
    return std::string(hostPart.substr(0, colon));
}

// Connects (and for TLS shakes hands) to the URL's host; the connection is in `out`.
TaskResult open(const UrlParts& url, const TlsTrust& trust, ProgressPump& window,
                std::unique_ptr<Connection>& out) {
    // The address is settled first, so a bad port or an unknown host fails before any socket is
    // opened.
    const auto address = makeAddress(url.host, url.tls);
    if (!address) return TaskResult::Failed;
    int fd = -1;
    const TaskResult connected = connectWithTimeout(*address, fd, window);
    if (connected != TaskResult::Done) return connected;
    // Ownership passes to the connection before the handshake, so a failed handshake closes the
    // socket when `out` is destroyed.
    out = std::make_unique<Connection>(UniqueFd(fd));
    if (url.tls) return out->startTls(hostName(url.host), trust, window);
    return TaskResult::Done;
}

}  // namespace

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    if (startsWithIgnoringCase(url, "https:")) parts.tls = true;
    size_t i = 0;
    while (i < url.size()) {
        if (url[i] == '/') {
            if (i + 1 < url.size() && url[i + 1] == '/') {
                // What was gathered so far was the scheme, not the host.
                parts.host.clear();
                i += 2;
                continue;
            }
            parts.path = std::string(url.substr(i));
            return parts;
        }
        if (parts.host.size() < kHostPartMax) parts.host.push_back(url[i]);
        ++i;
    }
    return parts;
}

std::optional<Ipv4Endpoint> makeAddress(std::string_view hostPart, bool tls) {
    const size_t colon = hostPart.find(':');
    int port = tls ? 443 : 80;
    if (colon != std::string_view::npos) {
        const std::string_view digits = hostPart.substr(colon + 1);
        // One to five digits are accepted, so the number is at most 99999 and cannot overflow; the
        // range is checked after the loop. "radio:" with nothing after the colon is refused.
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        port = 0;
        for (char ch : digits) {
            if (ch < '0' || ch > '9') return std::nullopt;
            port = port * 10 + (ch - '0');
        }
        if (port == 0 || port > 65535) return std::nullopt;
    }
    const std::string name(hostPart.substr(0, colon));
    if (name.empty()) return std::nullopt;
    const std::vector<Ipv4Address> found = lookUpIpv4(name);
    // Only the first address found is used; the others are not tried if it fails to connect.
    if (found.empty() || found[0] == kNoAddress) return std::nullopt;
    return Ipv4Endpoint{found[0], static_cast<uint16_t>(port)};
}

TaskResult connectWithTimeout(const Ipv4Endpoint& address, int& fd, ProgressPump& window) {
    // Leaves `fd` invalid until the connection stands, so a failed or cancelled call never hands
    // back an old descriptor. The caller must set `fd` to a valid or invalid value beforehand.
    UniqueFd(std::exchange(fd, kInvalidFd)).close();  // what `fd` held before
    bool pending = false;
    UniqueFd socket = startTcpConnect(address, pending);
    if (!socket.valid()) return TaskResult::Failed;
    int budget = kConnectBudgetMs;
    while (pending) {
        const FdResult w = waitWritable(socket.get(), kWaitStepMs);
        if (w == FdResult::Done) {
            // Becoming writable only means that the attempt is over; whether it succeeded is in
            // the socket's error.
            if (connectionError(socket.get()) != 0) return TaskResult::Failed;
            break;
        }
        if (w == FdResult::Failed) return TaskResult::Failed;
        if (window.pumpMessages()) return TaskResult::Cancelled;
        budget -= kWaitStepMs;
        if (budget <= 0) return TaskResult::Failed;
    }
    // Ownership moves to the caller only on success. The other returns close the socket through
    // UniqueFd.
    fd = socket.release();
    return TaskResult::Done;
}

bool statusLineOk(std::string_view line) {
    if (line.size() < 12 || !startsWithIgnoringCase(line, "HTTP")) return false;
    int status = 0;
    // In "HTTP/1.0 200 OK" the characters 9 to 11 are "200". The shortest accepted line is
    // therefore 12 characters long, and the reason text may be absent.
    for (size_t i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        status = status * 10 + (line[i] - '0');
    }
    // A 3xx answer passes as well, and its own body is then stored.
    return status >= 200 && status <= 399;
}

// Has three outcomes: a length; nothing with `bad` false, for a line that is another header; and
// nothing with `bad` true, for a length that cannot be used.
std::optional<uint64_t> contentLength(std::string_view line, bool& bad) {
    constexpr std::string_view kName = "Content-Length: ";
    bad = false;
    if (line.substr(0, kName.size()) != kName) return std::nullopt;
    std::string_view digits = line.substr(kName.size());
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    // Nineteen digits are at most 9999999999999999999, which still fits into 64 unsigned bits, so
    // the sum below cannot wrap. Values above INT64_MAX, 9223372036854775807, are refused after
    // the loop.
    if (digits.empty() || digits.size() > 19) {
        bad = true;
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') {
            bad = true;
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (value > static_cast<uint64_t>(INT64_MAX)) {
        bad = true;
        return std::nullopt;
    }
    return value;
}

TaskResult receiveResponseToFile(ProgressPump& window, int fd, const std::string& path) {
    // The int constructor borrows the descriptor, so it is still open, and still the caller's,
    // when `c` is gone.
    Connection c{fd};
    return receiveResponse(c, window, path);
}

TaskResult downloadToFile(ProgressPump& window, std::string_view url, const std::string& path,
                          const TlsTrust& trust) {
    // Done before connecting, so a download that fails early does not leave an older file that
    // could pass for the new one.
    removeFile(path);
    const UrlParts parts = splitUrl(url);
    std::unique_ptr<Connection> c;
    TaskResult result = open(parts, trust, window, c);
    if (result != TaskResult::Done) return result;
    result = sendRequest(*c, requestText(parts), window);
    if (result != TaskResult::Done) return result;
    result = receiveResponse(*c, window, path);
    c.reset();
    return result;
}

// Gives the raw answer, status line and headers included, without looking at the status. Once the
// request is sent, anything but a cancel ends in Done with what arrived, which may be nothing, so
// the caller has to inspect the text.
TaskResult fetchText(ProgressPump& window, std::string_view url, std::string& text,
                     const TlsTrust& trust) {
    text.clear();
    const UrlParts parts = splitUrl(url);
    std::unique_ptr<Connection> c;
    TaskResult result = open(parts, trust, window, c);
    if (result != TaskResult::Done) return result;
    result = sendRequest(*c, requestText(parts), window);
    if (result != TaskResult::Done) return result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHeadBudgetMs);
    char buffer[kFetchBufferBytes];
    size_t have = 0;
    // Stops at kFetchBufferBytes - 1 bytes or at the deadline. The time is checked only between
    // receives, so the last one may run past it by its own budget.
    while (have < kFetchBufferBytes - 1 && Clock::now() < deadline) {
        size_t got = 0;
        const TaskResult r = receive(*c, buffer + have, kFetchBufferBytes - 1 - have, got,
                                     kFetchReceiveBudgetMs, window);
        if (r == TaskResult::Cancelled) return TaskResult::Cancelled;
        if (r != TaskResult::Done) break;
        have += got;
    }
    // Copies by count, so only the bytes received are read from the buffer and a NUL among them
    // does not cut the text.
    text.assign(buffer, have);
    return TaskResult::Done;
}

}  // namespace aircaster
