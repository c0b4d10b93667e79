#pragma once
// The signed installer of a component: one file, the installer's bytes followed by a trailer
// that names the publisher and the component and carries an Ed25519 signature (libsodium)
// over everything before it, so an installer cannot be changed, nor served as another
// publisher's or another component's:
//
//   body | publisher | component | body length (8, little-endian) | publisher length (2) |
//   component length (2) | magic "ACSIGN01" | signature (64)
//
// The body of an installer made by `aircasterctl publisher pack` is the setup program
// followed by the component's program and its own small footer:
//
//   setup program | component program | program length (8, little-endian) | magic "ACPROG01"
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace aircaster {

inline constexpr std::string_view kTrailerMagic = "ACSIGN01";
inline constexpr std::string_view kProgramMagic = "ACPROG01";
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kPublicKeyBytes = 32;
inline constexpr size_t kSecretKeyBytes = 64;
// The fixed end of the trailer: three lengths, the magic and the signature.
inline constexpr size_t kTrailerFixedBytes = 8 + 2 + 2 + 8 + kSignatureBytes;
inline constexpr size_t kPublisherMax = 256;

struct InstallerTrailer {
    std::span<const uint8_t> body;
    std::string publisher;
    std::string component;
    std::span<const uint8_t> signedPart;  // everything before the signature
    std::array<uint8_t, kSignatureBytes> signature{};
};

// The trailer of a whole installer file; nothing when the file has none or it does not add up.
std::optional<InstallerTrailer> parseTrailer(std::span<const uint8_t> file);

// Why an installer is refused, or Valid.
enum class InstallerCheck {
    Valid,
    NoKey,           // no usable publisher key or name is configured
    Unsigned,        // no trailer
    WrongPublisher,  // signed in another publisher's name
    WrongComponent,  // signed for another component
    BadSignature,    // the signature does not match the bytes and the key
};
// Checks a downloaded installer against the configured publisher and key and the component it
// was downloaded for.
InstallerCheck checkInstaller(std::span<const uint8_t> file, std::string_view publisher,
                              std::string_view publicKeyBase64, std::string_view component);
std::string_view installerCheckText(InstallerCheck check);

// Signs `body` for `component` in the name of `publisher`: the whole installer file. Nothing
// when the names are too long or the key is not a secret key.
std::optional<std::string> signInstaller(std::string_view body, std::string_view publisher,
                                         std::string_view component,
                                         std::span<const uint8_t> secretKey);

// The body of a packed installer: the setup program followed by the component's program.
std::string packInstallerBody(std::string_view setupProgram, std::string_view componentProgram);
// The component's program inside a packed installer's body; nothing when it has none.
std::optional<std::span<const uint8_t>> packedProgram(std::span<const uint8_t> body);

// A new key pair: the secret key (64 bytes) and the public key (32 bytes).
void makePublisherKeys(std::array<uint8_t, kSecretKeyBytes>& secretKey,
                       std::array<uint8_t, kPublicKeyBytes>& publicKey);
std::string toBase64(std::span<const uint8_t> bytes);
// Decodes base64 of exactly `size` bytes; nothing otherwise.
std::optional<std::string> fromBase64(std::string_view text, size_t size);

}  // namespace aircaster
