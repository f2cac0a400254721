/*
 * Builds and checks the detached signatures that bind a file's bytes to its path and, in the
 * release form, to a release number and app. SignContent and VerifyContentSignature both assemble
 * the signed bytes through Message, so a change there invalidates signatures already published.
 * The verifier tells the two forms apart by length, and checks the layout before it trusts any
 * offset.
 */
#include "runtime/hotupdate/ContentSignature.h"

#include "engine/hotcode/LittleEndian.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace resident {
namespace {

// Labels of their own keep these signatures apart from the code's, made with the same kind of key, and the two
// forms apart from each other.
constexpr std::string_view kPlainLabel = "resident content signature 1";
constexpr std::string_view kReleaseLabel = "resident content signature 2";
constexpr char kMagic[4] = {'R', 'C', 'S', 'G'};
constexpr std::uint16_t kVersion = 1;
// 4 + 2 + 4 + 2 bytes; the app's name starts at this offset.
constexpr std::size_t kFixedHeader = 12; // magic, version, release, app length
constexpr std::size_t kSignatureSize = 64;

using engine::little_endian::Get;
using engine::little_endian::Put;

// The zero bytes end the label and the path, so characters cannot move from one to the other and
// still give the same message.
std::vector<std::uint8_t> Message(std::string_view label, std::string_view path, std::span<const std::uint8_t> header,
                                  std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> message(label.begin(), label.end());
    message.push_back(0);
    message.insert(message.end(), path.begin(), path.end());
    message.push_back(0);
    message.insert(message.end(), header.begin(), header.end());
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

} // namespace

std::vector<std::uint8_t> SignContent(const engine::PrivateKey& key, std::string_view path,
                                      std::span<const std::uint8_t> body, const ContentRelease& release) {
    if (release.number == 0) {
        const auto signature = engine::Sign(key, Message(kPlainLabel, path, {}, body));
        return {signature.begin(), signature.end()};
    }
    // The length is stored in two bytes, and the verifier rejects a length of 0.
    if (release.app.empty() || release.app.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::invalid_argument("a release signature needs an app name of 1 to 65535 bytes");
    // The header is built first and signed as it stands, then the signature is appended, so the
    // signed bytes are exactly those the verifier reads back.
    std::vector<std::uint8_t> file(kMagic, kMagic + 4);
    Put(file, kVersion, 2);
    Put(file, release.number, 4);
    Put(file, release.app.size(), 2);
    file.insert(file.end(), release.app.begin(), release.app.end());
    const auto signature = engine::Sign(key, Message(kReleaseLabel, path, file, body));
    file.insert(file.end(), signature.begin(), signature.end());
    return file;
}

std::optional<ContentRelease> VerifyContentSignature(const engine::PublicKey& key, std::string_view path,
                                                     std::span<const std::uint8_t> body,
                                                     std::span<const std::uint8_t> signature, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<ContentRelease> {
        if (error)
            *error = std::string(path) + ": " + why;
        return std::nullopt;
    };
    if (signature.empty())
        return fail("no content signature");
    // The length settles the form: a release signature has at least 12 + 1 + 64 = 77 bytes, so 64
    // can only be a plain one.
    if (signature.size() == kSignatureSize) {
        if (!engine::VerifySignature(key, Message(kPlainLabel, path, {}, body), signature))
            return fail("the content signature does not verify");
        return ContentRelease{};
    }
    // The size test must come first, because it makes the reads of the fixed header stay in range.
    if (signature.size() < kFixedHeader + 1 + kSignatureSize || std::memcmp(signature.data(), kMagic, 4) != 0 ||
        Get(signature, 4, 2) != kVersion)
        return fail("the content signature does not verify");
    const std::size_t appLength = Get(signature, 10, 2);
    const auto number = static_cast<std::uint32_t>(Get(signature, 6, 4));
    // The size must match exactly: for "mainapp" it is 12 + 7 + 64 = 83, and one byte more or less
    // is refused.
    if (appLength == 0 || number == 0 || signature.size() != kFixedHeader + appLength + kSignatureSize)
        return fail("the content signature does not verify");
    // For "mainapp" the header is the first 19 bytes, which leaves 64 for the signature.
    const auto header = signature.first(kFixedHeader + appLength);
    if (!engine::VerifySignature(key, Message(kReleaseLabel, path, header, body), signature.subspan(header.size())))
        return fail("the content signature does not verify");
    // The number and name are handed out only after the signature over them has verified.
    return ContentRelease{number, std::string(reinterpret_cast<const char*>(header.data() + kFixedHeader), appLength)};
}

} // namespace resident
