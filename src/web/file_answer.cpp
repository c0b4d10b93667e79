/*
 * Answers a request with a file or a block of memory, including conditional and partial requests.
 * openServedFile and memoryBody both produce a FileBody with a size, an entity tag and, for files,
 * a date, so sendFileAnswer treats the two alike until the bytes are sent. It settles the status
 * in a fixed order: 304 if the client's copy is current, then 416 for a range that cannot be met,
 * then 206 or 200. A ServedFile owns the descriptor its body refers to and has to live until
 * sending is over.
 */
#include "web/file_answer.h"

#include <cinttypes>
#include <cstdio>

#include "platform/regular_file.h"
#include "web/answer_head.h"
#include "web/byte_range.h"
#include "web/request_context.h"
#include "web/socket_io.h"

namespace aircaster {

namespace {

// FNV-1a, 64 bits: an opaque tag that still changes with every field hashed.
class Fnv1a {
public:
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            // XOR comes before the multiplication, which is what makes this the 1a variant. The
            // product wraps modulo 2^64, well defined for an unsigned type.
            hash_ ^= bytes[i];
            hash_ *= 0x100000001b3ULL;
        }
    }
    template <typename T>
    void addValue(T value) {
        // Hashes the value as it lies in memory, so it suits plain numbers; padding inside a
        // struct would make equal values give different tags.
        add(&value, sizeof value);
    }
    std::string tag() const {
        // Two quotes, 16 digits and the terminator take 19 characters. The quotes belong to the
        // tag, and ifRangeHolds compares them too.
        char text[24];
        std::snprintf(text, sizeof text, "\"%016" PRIx64 "\"", hash_);
        return text;
    }

private:
    uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The identity of the file and its change time: a file replaced by another, or written to,
// gets a new tag.
std::string fileTag(const FileFacts& facts) {
    Fnv1a hash;
    hash.addValue(facts.device);
    hash.addValue(facts.inode);
    hash.addValue(facts.changed);
    hash.addValue(facts.changedNanoseconds);
    hash.addValue(facts.size);
    return hash.tag();
}

// If-Range holds either the entity tag or the date of the copy the client has part of; the
// range is honoured only when it names the current file exactly (a weak tag never does).
bool ifRangeHolds(std::string_view value, const FileBody& body) {
    // Without an If-Range header the range stands on its own.
    if (value.empty()) return true;
    if (value.front() == '"') return value == body.etag;
    if (value.starts_with("W/")) return false;
    // The date must be equal, not merely later, and a date that cannot be parsed or a body without
    // one refuses the range.
    auto date = parseHttpDate(value);
    return date && body.modified && *date == *body.modified;
}

bool notModified(const ConditionalHeaders& conditions, const FileBody& body) {
    // When If-None-Match is present it decides alone; a date sent along is ignored even if the
    // tags differ.
    if (!conditions.ifNoneMatch.empty())
        return entityTagListMatches(conditions.ifNoneMatch, body.etag);
    if (conditions.ifModifiedSince.empty() || !body.modified) return false;
    auto since = parseHttpDate(conditions.ifModifiedSince);
    // Equality counts as unchanged, since clients send back the Last-Modified value they were
    // given.
    return since && *body.modified <= *since;
}

void addHeader(std::string& headers, std::string_view name, std::string_view value) {
    headers += name;
    headers += ": ";
    headers += value;
    headers += "\r\n";
}

void addValidators(std::string& headers, const FileBody& body) {
    if (body.modified) addHeader(headers, "Last-Modified", formatHttpDate(*body.modified));
    addHeader(headers, "ETag", body.etag);
}

IoResult sendBytes(RequestContext& context, const FileBody& body, uint64_t first, uint64_t count,
                   int budgetMs) {
    // An empty body is done without touching the socket or the descriptor.
    if (count == 0) return IoResult::Done;
    // The descriptor selects the source. memoryBody never sets it, so this depends on FileBody
    // starting out with a negative one.
    if (body.fd >= 0) {
        return sendFileRange(context.connection, context.socket.get(), body.fd, first, count,
                             budgetMs);
    }
    return sendAll(context.connection, context.socket.get(),
                   body.memory.subspan(static_cast<size_t>(first), static_cast<size_t>(count)),
                   budgetMs);
}

}  // namespace

std::optional<ServedFile> openServedFile(const std::string& path) {
    std::optional<OpenRegularFile> file = openRegularFile(path);
    if (!file) return std::nullopt;
    ServedFile served;
    // The body borrows the bare number, read before the owner is moved into served below; moving
    // the owner does not close it.
    served.body.fd = file->fd.get();
    served.body.size = static_cast<uint64_t>(file->facts.size);
    served.body.etag = fileTag(file->facts);
    served.body.modified = file->facts.modified;
    served.fd = std::move(file->fd);
    return served;
}

// The bytes are not copied, so they must outlive the body. The tag is made from the content
// itself, and with no date set, no Last-Modified is sent.
FileBody memoryBody(std::span<const uint8_t> bytes) {
    FileBody body;
    body.memory = bytes;
    body.size = bytes.size();
    Fnv1a hash;
    hash.add(bytes.data(), bytes.size());
    body.etag = hash.tag();
    return body;
}

void sendFileAnswer(RequestContext& context, std::string_view contentType, const FileBody& body,
                    int budgetMs) {
    AnswerHead head;
    // Checked before the range, so a client whose copy is current gets 304 even if it asked for a
    // part.
    if (notModified(context.conditions, body)) {
        head.status = AnswerStatus::NotModified;
        addValidators(head.headers, body);
        sendAnswerHead(context, head);
        return;
    }
    RangeChoice range;
    // If either test fails, range stays as constructed and the Range header has no effect.
    if (!context.conditions.range.empty() && ifRangeHolds(context.conditions.ifRange, body))
        range = chooseRange(context.conditions.range, body.size);
    if (range.kind == RangeChoice::Kind::Unsatisfiable) {
        head.status = AnswerStatus::RangeNotSatisfiable;
        addHeader(head.headers, "Content-Range", "bytes */" + std::to_string(body.size));
        addHeader(head.headers, "Content-Length", "0");
        addHeader(head.headers, "Accept-Ranges", "bytes");
        sendAnswerHead(context, head);
        return;
    }
    uint64_t first = 0;
    uint64_t count = body.size;
    head.contentType = contentType;
    if (range.kind == RangeChoice::Kind::Part) {
        head.status = AnswerStatus::PartialContent;
        first = range.first;
        // Both ends are inclusive: 0 to 499 is 500 bytes.
        count = range.last - range.first + 1;
        addHeader(head.headers, "Content-Range",
                  "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                      std::to_string(body.size));
    }
    // Counts the bytes that follow, which for a part is less than the total given in Content-Range
    // unless the part covers everything.
    addHeader(head.headers, "Content-Length", std::to_string(count));
    addHeader(head.headers, "Accept-Ranges", "bytes");
    addValidators(head.headers, body);
    // A HEAD request stops here, having received the same headers as a GET.
    if (sendAnswerHead(context, head) != IoResult::Done || !wantsBody(context)) return;
    sendBytes(context, body, first, count, budgetMs);
}

}  // namespace aircaster
