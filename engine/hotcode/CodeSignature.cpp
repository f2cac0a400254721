/*
 * Writes and checks the detached signatures of downloaded code. SignCode builds the release header
 * and signs it together with the code; VerifyCode splits the signature file with Parse and
 * rebuilds the same message from the header bytes it received. A file of exactly 64 bytes is taken
 * as a plain signature before Parse is tried, and the two forms cannot be confused, as the
 * shortest release signature has 77 bytes.
 */
#include "engine/hotcode/CodeSignature.h"

#include "engine/hotcode/LittleEndian.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

constexpr char kMagic[4] = {'H', 'C', 'R', 'S'};
constexpr std::uint16_t kUnboundVersion = 1; // no role
constexpr std::uint16_t kVersion = 2;
constexpr std::size_t kFixedHeader = 12; // magic, version, release, app id length
constexpr std::size_t kSignatureSize = 64;

using little_endian::Get;
using little_endian::Put;

// What a release signature signs: its header, then the file.
std::vector<std::uint8_t> Message(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bytes) {
    // Covering the header means that a changed release number, app id or role fails verification
    // just as changed code does.
    std::vector<std::uint8_t> message(header.begin(), header.end());
    message.insert(message.end(), bytes.begin(), bytes.end());
    return message;
}

// The spans point into the file given to Parse and must not outlive it; release owns its strings.
struct ParsedSignature {
    CodeRelease release;
    std::span<const std::uint8_t> header, signature;
};

// A release signature's parts, not verified; nullopt for anything else.
std::optional<ParsedSignature> Parse(std::span<const std::uint8_t> file) {
    // The least size is 12 + 1 + 64 = 77 bytes, which also keeps the fixed-offset reads below in
    // range.
    if (file.size() < kFixedHeader + 1 + kSignatureSize || std::memcmp(file.data(), kMagic, 4) != 0)
        return std::nullopt;
    const auto version = Get(file, 4, 2);
    const std::size_t appLength = Get(file, 10, 2);
    const auto number = static_cast<std::uint32_t>(Get(file, 6, 4));
    std::size_t headerSize = kFixedHeader + appLength;
    std::size_t roleLength = 0;
    if (version == kVersion) {
        // The app id length is still only a claim, so the role's length field must be shown to lie
        // within the file before it is read.
        if (file.size() < headerSize + 2 + kSignatureSize)
            return std::nullopt;
        roleLength = Get(file, headerSize, 2);
        headerSize += 2 + roleLength;
        if (roleLength == 0)
            return std::nullopt;
    } else if (version != kUnboundVersion) {
        return std::nullopt;
    }
    // Exact equality refuses both trailing bytes and lengths that overrun the file. A 19-byte app
    // id with the role "module" gives a header of 12 + 19 + 2 + 6 = 39 bytes and a file of 103.
    if (appLength == 0 || number == 0 || file.size() != headerSize + kSignatureSize)
        return std::nullopt;
    const auto header = file.first(headerSize);
    const auto text = [&](std::size_t at, std::size_t length) {
        return std::string(reinterpret_cast<const char*>(header.data() + at), length);
    };
    // The role ends the header, so it starts at headerSize - roleLength (39 - 6 = 33 above);
    // format 1 gets an empty one.
    return ParsedSignature{{number, text(kFixedHeader, appLength), text(headerSize - roleLength, roleLength)},
                           header,
                           file.subspan(headerSize)};
}

} // namespace

std::vector<std::uint8_t> SignCode(const PrivateKey& key, std::span<const std::uint8_t> bytes,
                                   const CodeRelease& release) {
    // Release 0 ignores appId and role.
    if (release.number == 0) {
        const auto signature = Sign(key, bytes);
        return {signature.begin(), signature.end()};
    }
    constexpr auto kLongest = std::numeric_limits<std::uint16_t>::max();
    if (release.appId.empty() || release.appId.size() > kLongest || release.role.empty() ||
        release.role.size() > kLongest)
        throw std::invalid_argument("a release signature needs an app id and a role of 1 to 65535 bytes");
    std::vector<std::uint8_t> file(kMagic, kMagic + 4);
    Put(file, kVersion, 2);
    Put(file, release.number, 4);
    Put(file, release.appId.size(), 2);
    file.insert(file.end(), release.appId.begin(), release.appId.end());
    Put(file, release.role.size(), 2);
    file.insert(file.end(), release.role.begin(), release.role.end());
    // Must run while file holds the header alone, since that is what VerifyCode will sign-check
    // against.
    const auto signature = Sign(key, Message(file, bytes));
    file.insert(file.end(), signature.begin(), signature.end());
    return file;
}

std::optional<CodeRelease> VerifyCode(const PublicKey& key, std::span<const std::uint8_t> bytes,
                                      std::span<const std::uint8_t> signatureFile, std::string* error) {
    auto refuse = [error](const char* why) -> std::optional<CodeRelease> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (signatureFile.empty())
        return refuse("not signed");
    if (signatureFile.size() == kSignatureSize) {
        if (!VerifySignature(key, bytes, signatureFile))
            return refuse("signature does not verify");
        return CodeRelease{};
    }
    const auto parsed = Parse(signatureFile);
    // The release is returned only once verified; comparing its app, role and number with what is
    // expected is left to the caller.
    if (!parsed || !VerifySignature(key, Message(parsed->header, bytes), parsed->signature))
        return refuse("signature does not verify");
    return parsed->release;
}

std::optional<CodeRelease> ReadCodeRelease(std::span<const std::uint8_t> signatureFile) {
    if (signatureFile.size() == kSignatureSize)
        return CodeRelease{};
    const auto parsed = Parse(signatureFile);
    return parsed ? std::optional(parsed->release) : std::nullopt;
}

} // namespace engine
