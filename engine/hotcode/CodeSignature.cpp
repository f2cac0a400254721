/*
 * Builds and checks the signature file that accompanies downloaded code. SignCode writes the
 * header fields in a fixed order and signs header and code together. VerifyCode tells the two
 * forms apart by size, reads the fields back at the same offsets and rebuilds the same message
 * before checking the signature. The two must change together, since any difference in layout
 * makes signatures fail.
 */
#include "engine/hotcode/CodeSignature.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

constexpr char kMagic[4] = {'H', 'C', 'R', 'S'};
constexpr std::uint16_t kVersion = 1;
// 4 + 2 + 4 + 2 bytes, so this is also the offset at which the app id starts.
constexpr std::size_t kFixedHeader = 12; // magic, version, release, app id length
constexpr std::size_t kSignatureSize = 64;

// Lowest byte first: 300 in 2 bytes becomes 0x2C 0x01. Bits beyond the given count are dropped.
void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: at + bytes must lie within the span.
std::uint64_t Get(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

// What a release signature signs: its header, then the file.
std::vector<std::uint8_t> Message(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> message(header.begin(), header.end());
    message.insert(message.end(), bytes.begin(), bytes.end());
    return message;
}

} // namespace

std::vector<std::uint8_t> SignCode(const PrivateKey& key, std::span<const std::uint8_t> bytes,
                                   const CodeRelease& release) {
    // Release 0 ignores appId.
    if (release.number == 0) {
        const auto signature = Sign(key, bytes);
        return {signature.begin(), signature.end()};
    }
    // The length goes into a 2-byte field, where a larger value would be cut off.
    if (release.appId.empty() || release.appId.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::invalid_argument("a release signature needs an app id of 1 to 65535 bytes");
    std::vector<std::uint8_t> file(kMagic, kMagic + 4);
    Put(file, kVersion, 2);
    Put(file, release.number, 4);
    Put(file, release.appId.size(), 2);
    file.insert(file.end(), release.appId.begin(), release.appId.end());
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
    // No release signature has this size: the smallest is 12 + 1 + 64 = 77 bytes.
    if (signatureFile.size() == kSignatureSize) {
        if (!VerifySignature(key, bytes, signatureFile))
            return refuse("signature does not verify");
        return CodeRelease{};
    }
    // The size test comes first, so that the comparison and the reads at fixed offsets stay within
    // the file.
    if (signatureFile.size() < kFixedHeader + 1 + kSignatureSize || std::memcmp(signatureFile.data(), kMagic, 4) != 0 ||
        Get(signatureFile, 4, 2) != kVersion)
        return refuse("signature does not verify");
    const std::size_t appLength = Get(signatureFile, 10, 2);
    const std::uint32_t number = static_cast<std::uint32_t>(Get(signatureFile, 6, 4));
    // An app id of 19 bytes requires exactly 12 + 19 + 64 = 95 bytes, which leaves 64 for the
    // signature below.
    if (appLength == 0 || number == 0 || signatureFile.size() != kFixedHeader + appLength + kSignatureSize)
        return refuse("signature does not verify");
    const auto header = signatureFile.first(kFixedHeader + appLength);
    if (!VerifySignature(key, Message(header, bytes), signatureFile.subspan(header.size())))
        return refuse("signature does not verify");
    return CodeRelease{number, std::string(reinterpret_cast<const char*>(header.data() + kFixedHeader), appLength)};
}

} // namespace engine
