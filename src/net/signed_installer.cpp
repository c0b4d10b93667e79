/*
 * Builds and checks installer files that end in a signed trailer, which is read backwards from the
 * end of the file. signInstaller writes the fields in the order parseTrailer expects, and
 * packInstallerBody and packedProgram share the footer inside the body in the same way, so each
 * pair must change together. checkInstaller decodes the key, parses the trailer, verifies the
 * signature and compares the names, and returns the first reason to refuse. The parsers return
 * spans into the caller's buffer, which must outlive them.
 */
#include "net/signed_installer.h"

#include <sodium.h>

#include <cstring>

#include "core/components.h"

namespace aircaster {

namespace {

// sodium_init returns 1 when the library was already initialised, so only a negative value is a
// failure. The static runs it once, even with several threads, and keeps the outcome for the life
// of the process.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Starts at the highest byte, so the host's byte order does not matter: 2C 01 gives 1, then 1 *
// 256 + 44 = 300.
uint64_t readLittle(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The inverse of readLittle: 300 in two bytes becomes 2C 01. Bits beyond the given number of bytes
// are dropped, so the value must fit.
void appendLittle(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::optional<InstallerTrailer> parseTrailer(std::span<const uint8_t> file) {
    // With at least these 84 bytes present, the backward steps to the magic and the lengths stay
    // inside the file.
    if (file.size() < kTrailerFixedBytes) return std::nullopt;
    const uint8_t* end = file.data() + file.size();
    const uint8_t* magic = end - kSignatureBytes - kTrailerMagic.size();
    if (std::memcmp(magic, kTrailerMagic.data(), kTrailerMagic.size()) != 0) return std::nullopt;
    const uint64_t bodyBytes = readLittle(magic - 12, 8);
    const size_t publisherBytes = readLittle(magic - 4, 2);
    const size_t componentBytes = readLittle(magic - 2, 2);
    const size_t rest = file.size() - kTrailerFixedBytes;
    // The lengths are still unverified input, so they are subtracted from what is left and never
    // added up, and the order of the tests keeps each subtraction from wrapping. In a file of 1104
    // bytes, rest is 1020; with names of 14 and 6 bytes the body length must be exactly 1000.
    if (publisherBytes > kPublisherMax || componentBytes > rest ||
        publisherBytes > rest - componentBytes ||
        bodyBytes != rest - publisherBytes - componentBytes)
        return std::nullopt;
    InstallerTrailer t;
    t.body = file.subspan(0, static_cast<size_t>(bodyBytes));
    const auto* names = reinterpret_cast<const char*>(file.data() + bodyBytes);
    t.publisher.assign(names, publisherBytes);
    t.component.assign(names + publisherBytes, componentBytes);
    // The signed part takes in the lengths and the magic as well, so moving the border between
    // body and names breaks the signature.
    t.signedPart = file.subspan(0, file.size() - kSignatureBytes);
    std::memcpy(t.signature.data(), end - kSignatureBytes, kSignatureBytes);
    return t;
}

InstallerCheck checkInstaller(std::span<const uint8_t> file, std::string_view publisher,
                              std::string_view publicKeyBase64, std::string_view component) {
    const auto key = fromBase64(publicKeyBase64, kPublicKeyBytes);
    // An empty publisher counts as not configured, so it can never match a trailer whose publisher
    // is empty.
    if (!key || publisher.empty() || !sodiumReady()) return InstallerCheck::NoKey;
    const auto t = parseTrailer(file);
    if (!t) return InstallerCheck::Unsigned;
    // The signature is checked first: names read from an unchecked trailer mean nothing.
    if (crypto_sign_verify_detached(t->signature.data(), t->signedPart.data(), t->signedPart.size(),
                                    reinterpret_cast<const uint8_t*>(key->data())) != 0)
        return InstallerCheck::BadSignature;
    if (t->publisher != publisher) return InstallerCheck::WrongPublisher;
    if (t->component != component) return InstallerCheck::WrongComponent;
    return InstallerCheck::Valid;
}

std::string_view installerCheckText(InstallerCheck check) {
    switch (check) {
        case InstallerCheck::Valid:
            return "the signature is valid";
        case InstallerCheck::NoKey:
            return "no publisher and publisher key are configured";
        case InstallerCheck::Unsigned:
            return "it is not signed";
        case InstallerCheck::WrongPublisher:
            return "it is signed by another publisher";
        case InstallerCheck::WrongComponent:
            return "it is signed for another component";
        case InstallerCheck::BadSignature:
            return "its signature does not match its contents and the publisher's key";
    }
    return "";
}

std::optional<std::string> signInstaller(std::string_view body, std::string_view publisher,
                                         std::string_view component,
                                         std::span<const uint8_t> secretKey) {
    // The same publisher limit applies in parseTrailer; a longer name would give a file that is
    // signed but cannot be read back.
    if (!sodiumReady() || secretKey.size() != kSecretKeyBytes || publisher.empty() ||
        publisher.size() > kPublisherMax || !isComponentName(component))
        return std::nullopt;
    std::string out;
    out.reserve(body.size() + publisher.size() + component.size() + kTrailerFixedBytes);
    out.append(body);
    out.append(publisher);
    out.append(component);
    appendLittle(out, body.size(), 8);
    appendLittle(out, publisher.size(), 2);
    appendLittle(out, component.size(), 2);
    out.append(kTrailerMagic);
    uint8_t signature[kSignatureBytes];
    // Signs what has been appended so far, so the signature must be added last. The length pointer
    // may be null because a detached signature has a fixed size.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(out.data()),
                         out.size(), secretKey.data());
    out.append(reinterpret_cast<const char*>(signature), kSignatureBytes);
    return out;
}

// Only the second program's length is stored, since the setup program starts at 0 and ends where
// the other begins. The 16 bytes reserved are the length and the magic.
std::string packInstallerBody(std::string_view setupProgram, std::string_view componentProgram) {
    std::string out;
    out.reserve(setupProgram.size() + componentProgram.size() + 16);
    out.append(setupProgram);
    out.append(componentProgram);
    appendLittle(out, componentProgram.size(), 8);
    out.append(kProgramMagic);
    return out;
}

std::optional<std::span<const uint8_t>> packedProgram(std::span<const uint8_t> body) {
    const size_t footer = 8 + kProgramMagic.size();
    if (body.size() < footer) return std::nullopt;
    const uint8_t* magic = body.data() + body.size() - kProgramMagic.size();
    if (std::memcmp(magic, kProgramMagic.data(), kProgramMagic.size()) != 0) return std::nullopt;
    const uint64_t size = readLittle(magic - 8, 8);
    // Compares with the room before the footer, so the start below cannot go negative. In a body
    // of 1016 bytes, a program of 300 starts at 1016 - 16 - 300 = 700. A size of 0 gives an empty
    // span, not nothing.
    if (size > body.size() - footer) return std::nullopt;
    return body.subspan(body.size() - footer - static_cast<size_t>(size),
                        static_cast<size_t>(size));
}

void makePublisherKeys(std::array<uint8_t, kSecretKeyBytes>& secretKey,
                       std::array<uint8_t, kPublicKeyBytes>& publicKey) {
    sodiumReady();
    // libsodium takes the public key first, the reverse of this function's own parameters.
    crypto_sign_keypair(publicKey.data(), secretKey.data());
}

std::string toBase64(std::span<const uint8_t> bytes) {
    sodiumReady();
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing NUL, which is cut off here: 32 bytes need 45
    // characters of room and give 44.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::string> fromBase64(std::string_view text, size_t size) {
    sodiumReady();
    // Line ends and blanks after the text are dropped, so a key read from a file with its newline
    // still decodes.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    std::string out(size + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at a foreign character without reporting an error,
    // so the end must be compared to refuse text with something after the base64.
    if (sodium_base642bin(reinterpret_cast<uint8_t*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace aircaster
